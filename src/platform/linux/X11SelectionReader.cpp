/*
 * Reads another client's clipboard as a state machine that advances with each event. start either
 * seeds two text targets or asks for TARGETS; convert sends one request, and handle passes its
 * answer, whole or joined from INCR chunks, to targetsArrived, arrived or unreadable. Those set
 * index_ to the target due next and call next, which requests it or finishes. One request is
 * outstanding at a time, and total_ counts the bytes kept against cap_. start has to run before
 * events are fed in.
 */
#include "platform/linux/X11SelectionReader.hpp"

#include <algorithm>

#include "platform/linux/X11Property.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// More targets than any owner offers for one item; the rest are left out.
constexpr std::size_t maxTargets = 64;

}  // namespace

X11SelectionReader::X11SelectionReader(Display* display, X11ClipboardAtoms& atoms, Want want,
                                       Clock::time_point deadline, std::size_t cap)
    : display_(display), atoms_(atoms), want_(want), deadline_(deadline), cap_(cap) {
    // A 1x1 InputOnly window is enough to hold the answer properties. PropertyChangeMask is needed
    // because INCR chunks are announced by PropertyNotify, while SelectionNotify arrives without
    // any mask.
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
}

X11SelectionReader::~X11SelectionReader() {
    // Whatever an owner still sends to this window after it is gone goes nowhere.
    XDestroyWindow(display_, window_);
    XFlush(display_);
}

void X11SelectionReader::start() {
    owned_ = XGetSelectionOwner(display_, atoms_.clipboard) != None;
    if (!owned_) {
        finish();
        return;
    }
    // Plain text skips TARGETS and tries two fixed targets in order: a refused UTF8_STRING moves
    // index_ from 0 to 1.
    if (want_ == Want::plainText) {
        targets_ = {atoms_.utf8String, atoms_.textPlainUtf8};
        names_ = {"UTF8_STRING", "text/plain;charset=utf-8"};
        next();
        return;
    }
    convert(atoms_.targets);
}

void X11SelectionReader::convert(Atom target) {
    target_ = target;
    // Data targets use indexes 0 to 63, so TARGETS takes 64 and shares its property with none of
    // them.
    property_ = property(target == atoms_.targets ? maxTargets : index_);
    incremental_ = false;
    chunks_.clear();
    // A value left here from before must not be read as the new answer.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, atoms_.clipboard, target, property_, window_, CurrentTime);
    XFlush(display_);
}

void X11SelectionReader::handle(const XEvent& event) {
    if (finished_) {
        return;
    }
    if (event.type == SelectionNotify) {
        const XSelectionEvent& notice = event.xselection;
        // A late answer for another target fails this test. Once INCR has begun, data comes
        // through PropertyNotify instead.
        if (notice.requestor != window_ || notice.selection != atoms_.clipboard || notice.target != target_ ||
            incremental_) {
            return;
        }
        if (notice.property == None) {
            unreadable();
            return;
        }
        // total_ does not exceed cap_ while a request is out, so the subtraction cannot wrap: with
        // a cap of 100 and 60 bytes kept, 40 remain.
        auto value = X11Property::read(display_, window_, property_, true, cap_ - total_);
        if (!value) {
            unreadable();
            return;
        }
        if (value->type == atoms_.incr) {
            // The property's deletion above asked for the first chunk.
            incremental_ = true;
            XFlush(display_);
            return;
        }
        if (target_ == atoms_.targets) {
            targetsArrived(value->atoms());
        } else {
            arrived(value->data);
        }
        return;
    }
    if (event.type == PropertyNotify) {
        const XPropertyEvent& notice = event.xproperty;
        if (notice.window != window_ || notice.atom != property_ || notice.state != PropertyNewValue ||
            !incremental_) {
            return;
        }
        auto chunk = X11Property::read(display_, window_, property_, true, cap_ - total_ - chunks_.size());
        XFlush(display_);
        if (!chunk) {
            // Over the cap (or gone): the rest of this target cannot be kept, nor anything after it.
            total_ = cap_;
            if (target_ == atoms_.targets) {
                targetsArrived(std::nullopt);
            } else {
                finish();
            }
            return;
        }
        // Reading deleted the property, which asks the owner for the next chunk; an empty chunk
        // ends the transfer.
        if (!chunk->data.empty()) {
            chunks_.insert(chunks_.end(), chunk->data.begin(), chunk->data.end());
            return;
        }
        incremental_ = false;
        if (target_ == atoms_.targets) {
            // Atoms are packed 4 bytes each, so the joined chunks are unpacked as one format 32
            // property.
            X11Property whole{chunk->type, 32, std::move(chunks_)};
            targetsArrived(whole.atoms());
        } else {
            arrived(chunks_);
        }
    }
}

void X11SelectionReader::targetsArrived(const std::optional<std::vector<Atom>>& targets) {
    if (targets) {
        for (Atom target : *targets) {
            if (!atoms_.isMeta(target) &&
                std::find(targets_.begin(), targets_.end(), target) == targets_.end() &&
                targets_.size() < maxTargets) {
                targets_.push_back(target);
            }
        }
    }
    // names_ has to stay parallel to targets_, because next and arrived use index_ for both. After
    // an unreadable TARGETS, targets_ is empty and next finishes at once.
    names_ = atoms_.names(targets_);
    index_ = 0;
    next();
}

void X11SelectionReader::arrived(const std::vector<std::byte>& data) {
    total_ += data.size();
    if (want_ == Want::plainText) {
        text_ = std::string(reinterpret_cast<const char*>(data.data()), data.size());
        finish();
        return;
    }
    item_.push_back({names_[index_], data});
    ++index_;
    next();
}

void X11SelectionReader::unreadable() {
    if (target_ == atoms_.targets) {
        targetsArrived(std::nullopt);
    } else {
        ++index_;
        next();
    }
}

void X11SelectionReader::next() {
    // A target whose name is empty could not be labelled in the item, so it is not requested.
    while (index_ < targets_.size() && names_[index_].empty()) {
        ++index_;
    }
    if (index_ >= targets_.size() || total_ >= cap_) {
        finish();
        return;
    }
    convert(targets_[index_]);
}

void X11SelectionReader::expire(Clock::time_point now) {
    if (!finished_ && now >= deadline_) {
        finish();
    }
}

void X11SelectionReader::finish() {
    finished_ = true;
}

std::vector<Pasteboard::Item> X11SelectionReader::items() const {
    if (!owned_) {
        return {};
    }
    return {item_};
}

std::optional<std::string> X11SelectionReader::plainText() const {
    return text_;
}

Atom X11SelectionReader::property(std::size_t index) {
    return atoms_.of("TOLVA_CLIPBOARD_" + std::to_string(index));
}

}  // namespace tolva::platform::linuxdesktop
