/*
 * Reads and replaces an object's text through calls that run one after another, all bounded by the
 * target's deadline. The private `selection` and `text` work in code points; the public methods
 * build on them and convert where a range crosses the seam. Such a conversion fetches only the
 * text from the start to the end of the range. A failed call ends the method with its error,
 * except that `value` turns to the Value interface when text is unsupported.
 */
#include "platform/linux/AtspiText.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>

#include "helper/text/UTF16Offsets.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr const char* editableInterface = "org.a11y.atspi.EditableText";

// The UTF-16 offset of code point `offset` of `text`; an offset past the end counts the whole text.
std::int64_t utf16FromCodePoint(const std::string& text, int offset) {
    auto length = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    // g_utf8_offset_to_pointer does not check bounds, so the clamp is what keeps the pointer
    // inside the text.
    const char* at = g_utf8_offset_to_pointer(text.data(), std::clamp<glong>(offset, 0, length));
    return static_cast<std::int64_t>(
        helper::text::utf16OffsetFromByte(text, static_cast<std::size_t>(at - text.data())));
}

AXResult success(AXValue value) {
    return AXResult{AXError::success, std::move(value)};
}

}  // namespace

AXError AtspiText::text(const AtspiTarget& target, int start, int end, std::string& text) {
    auto reply = target.run(textInterface, "GetText", g_variant_new("(ii)", start, end), "(s)");
    if (reply.error != AXError::success) {
        return reply.error;
    }
    const char* value = nullptr;
    // "&s" borrows the string from the reply, so it is copied into `text` before the reply is
    // released. On an error `text` is left as it was.
    g_variant_get(reply.value.get(), "(&s)", &value);
    text = value;
    return AXError::success;
}

AXError AtspiText::selection(const AtspiTarget& target, Span& span) {
    auto count = target.run(textInterface, "GetNSelections", nullptr, "(i)");
    if (count.error != AXError::success) {
        return count.error;
    }
    int selections = 0;
    g_variant_get(count.value.get(), "(i)", &selections);
    if (selections > 0) {
        auto first = target.run(textInterface, "GetSelection", g_variant_new("(i)", 0), "(ii)");
        if (first.error != AXError::success) {
            return first.error;
        }
        g_variant_get(first.value.get(), "(ii)", &span.start, &span.end);
        // A selection reported as (7, 3) becomes (3, 7). Left unswapped, `selectedTextRange` would
        // fetch three code points and report an empty range, and `setSelectedText` would insert
        // without deleting.
        if (span.start > span.end) {
            std::swap(span.start, span.end);
        }
        return AXError::success;
    }
    auto caret = target.property(textInterface, "CaretOffset");
    if (caret.error != AXError::success) {
        return caret.error;
    }
    // A property arrives in a variant of whatever type the object chose, and g_variant_get_int32
    // may only be used on an INT32.
    if (!g_variant_is_of_type(caret.value.get(), G_VARIANT_TYPE_INT32)) {
        return AXError::failure;
    }
    // A negative caret offset is taken as the start of the text.
    span.start = span.end = std::max(g_variant_get_int32(caret.value.get()), 0);
    return AXError::success;
}

AXResult AtspiText::value(const AtspiTarget& target) {
    std::string whole;
    AXError error = text(target, 0, -1, whole);
    if (error == AXError::success) {
        return success(AXValue{std::move(whole)});
    }
    // Only attributeUnsupported leads on to the Value interface. Any other error is returned, so
    // an object with text is not answered with a number because one call failed.
    if (error != AXError::attributeUnsupported) {
        return AXResult{error, std::nullopt};
    }
    auto number = target.property("org.a11y.atspi.Value", "CurrentValue");
    if (number.error != AXError::success) {
        return AXResult{number.error, std::nullopt};
    }
    if (!g_variant_is_of_type(number.value.get(), G_VARIANT_TYPE_DOUBLE)) {
        return AXResult{AXError::noValue, std::nullopt};
    }
    return success(AXValue{g_variant_get_double(number.value.get())});
}

AXResult AtspiText::selectedTextRange(const AtspiTarget& target) {
    Span span;
    if (AXError error = selection(target, span); error != AXError::success) {
        return AXResult{error, std::nullopt};
    }
    std::string before;
    if (AXError error = text(target, 0, span.end, before); error != AXError::success) {
        return AXResult{error, std::nullopt};
    }
    // Both ends are measured in the same prefix. If the second character lies outside the BMP, a
    // selection of code points 1 to 2 gives start 1 and end 3, hence location 1 and length 2.
    std::int64_t start = utf16FromCodePoint(before, span.start);
    std::int64_t end = utf16FromCodePoint(before, span.end);
    return success(AXValue{AXRange{start, end - start}});
}

AXResult AtspiText::selectedText(const AtspiTarget& target) {
    Span span;
    if (AXError error = selection(target, span); error != AXError::success) {
        return AXResult{error, std::nullopt};
    }
    std::string selected;
    // A bare caret needs no further call and succeeds with an empty string.
    if (span.end > span.start) {
        if (AXError error = text(target, span.start, span.end, selected); error != AXError::success) {
            return AXResult{error, std::nullopt};
        }
    }
    return success(AXValue{std::move(selected)});
}

AXResult AtspiText::stringForRange(const AtspiTarget& target, AXRange range) {
    if (range.location < 0 || range.length < 0 || range.location + range.length > INT32_MAX) {
        return AXResult{AXError::illegalArgument, std::nullopt};
    }
    // No code point takes fewer than one UTF-16 unit, so the first location + length code points hold the
    // whole range.
    std::string prefix;
    AXError error = text(target, 0, static_cast<int>(range.location + range.length), prefix);
    if (error != AXError::success) {
        return AXResult{error, std::nullopt};
    }
    auto length = static_cast<std::int64_t>(helper::text::utf16Length(prefix));
    // With a text of 5 units, location 3 and length 10 are cut to the last two units, location 5
    // gives an empty string, and location 6 is illegal.
    if (range.location > length) {
        return AXResult{AXError::illegalArgument, std::nullopt};
    }
    auto end = std::min(range.location + range.length, length);
    std::size_t from = helper::text::byteOffsetFromUTF16(prefix, static_cast<std::size_t>(range.location));
    std::size_t to = helper::text::byteOffsetFromUTF16(prefix, static_cast<std::size_t>(end));
    return success(AXValue{prefix.substr(from, to - from)});
}

AXError AtspiText::selectedTextSettable(const AtspiTarget& target, bool& settable) {
    auto reply = target.run("org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)");
    if (reply.error != AXError::success) {
        return reply.error;
    }
    settable = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply.value.get(), "(as)", &names);
    const char* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
        settable = settable || std::strcmp(name, editableInterface) == 0;
    }
    g_variant_iter_free(names);
    return AXError::success;
}

AXError AtspiText::setSelectedText(const AtspiTarget& target, std::string_view replacement) {
    // Checked before anything is deleted, so a bad replacement leaves the selection in place. With
    // an explicit length the check also rejects NUL bytes, so the C string and the byte count
    // passed below agree.
    if (!g_utf8_validate(replacement.data(), static_cast<gssize>(replacement.size()), nullptr)) {
        return AXError::illegalArgument;
    }
    bool editable = false;
    if (AXError error = selectedTextSettable(target, editable); error != AXError::success) {
        return error;
    }
    if (!editable) {
        return AXError::attributeUnsupported;
    }
    Span span;
    if (AXError error = selection(target, span); error != AXError::success) {
        return error;
    }
    gboolean done = TRUE;
    // Deleting first leaves `span.start` as the right place to insert: replacing (3, 7) with "hi"
    // removes code points 3 to 6, then inserts two bytes' worth of text at 3.
    if (span.end > span.start) {
        auto deleted =
            target.run(editableInterface, "DeleteText", g_variant_new("(ii)", span.start, span.end), "(b)");
        if (deleted.error != AXError::success) {
            return deleted.error;
        }
        g_variant_get(deleted.value.get(), "(b)", &done);
        if (!done) {
            return AXError::cannotComplete;
        }
    }
    // An empty replacement is a plain deletion, and at a bare caret it changes nothing.
    if (replacement.empty()) {
        return AXError::success;
    }
    // A string_view need not end in a NUL, which the "s" format requires.
    std::string owned(replacement);
    // The length is in bytes.
    auto inserted =
        target.run(editableInterface, "InsertText",
                   g_variant_new("(isi)", span.start, owned.c_str(), static_cast<int>(owned.size())), "(b)");
    if (inserted.error != AXError::success) {
        return inserted.error;
    }
    g_variant_get(inserted.value.get(), "(b)", &done);
    return done ? AXError::success : AXError::cannotComplete;
}

}  // namespace tolva::platform::linuxdesktop
