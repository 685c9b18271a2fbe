#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "helper/context/PasteVerification.hpp"
#include "helper/ipc/PasteOutcome.hpp"

namespace tolva::helper::context {

// The rules of a paste through the clipboard and a synthetic paste keystroke: whether the target field shows
// the text, and what the paster does next. Pure functions, no instances. Lengths are user-perceived
// characters (extended grapheme clusters).
class PastePolicy {
  public:
    PastePolicy() = delete;

    // What the paster does next.
    struct Step {
        enum class Case {
            finish,   // report `outcome` and `verified`; put the user's clipboard back if `restoreClipboard`,
                      // else leave the inserted text on it
            recheck,  // pause, read the field again and decide again
            tryAXInsert,  // set the field's selected text through accessibility
        };

        Case kind = Case::recheck;
        // Meaningful for `finish` only.
        ipc::PasteOutcome outcome = ipc::PasteOutcome::failed;
        bool verified = false;
        bool restoreClipboard = false;

        static constexpr Step finish(ipc::PasteOutcome outcome, bool verified, bool restoreClipboard) {
            return Step{Case::finish, outcome, verified, restoreClipboard};
        }
        static constexpr Step recheck() { return Step{Case::recheck}; }
        static constexpr Step tryAXInsert() { return Step{Case::tryAXInsert}; }

        // The payload takes part only for `finish`.
        constexpr bool operator==(const Step& other) const {
            if (kind != other.kind) {
                return false;
            }
            return kind != Case::finish || (outcome == other.outcome && verified == other.verified &&
                                            restoreClipboard == other.restoreClipboard);
        }
    };

    // Pauses in milliseconds before recheck 1 and 2; one entry per recheck that `afterCommandV` allows.
    static constexpr std::array<int, 2> recheckDelaysMs{250, 500};

    // Compares readings of the field before and after the paste (absent where it could not be read) with
    // the inserted text.
    static PasteVerification verify(std::optional<std::string_view> before,
                                    std::optional<std::string_view> after, std::string_view inserted);

    // A secure context blocks the paste; absent means it goes ahead.
    static std::optional<Step> initial(bool secureInputActive, bool isSecureField);

    // The next step after the check made right after the keystroke (`attempt` 0) or after recheck 1 or 2.
    // `stayedEmpty`: the field was empty before, still is, and the helper's own V key was seen going down.
    static Step afterCommandV(PasteVerification verification, int attempt, bool axSettable, bool stayedEmpty);

    // The last step, after the accessibility insert and a reading of the field made after it.
    static Step afterAXInsert(bool succeeded, PasteVerification verification);

  private:
    // White space normalised: runs become one space, none at either end.
    static std::string collapse(std::string_view text);
};

}  // namespace tolva::helper::context
