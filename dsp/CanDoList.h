#pragma once
// The effect's capabilities as a Loki type list of tags, each with a static
// name() giving its canDo text (CanDoTags.h).

#include <cstring>

#include <loki/Typelist.h>

namespace tovrin {
namespace dsp {
namespace vst {

template <class List> struct CanDoList;

template <> struct CanDoList<Loki::NullType> {
    static bool contains(const char*) { return false; }
};

template <class Head, class Tail> struct CanDoList<Loki::Typelist<Head, Tail>> {
    // True when `text` equals one tag's name exactly, case and length
    // included. Tags are tried in the list's order; the comparison stops at
    // the first differing byte, so a host's text is never read past its zero.
    // `text` must not be null. Any thread.
    static bool contains(const char* text) {
        return std::strcmp(text, Head::name()) == 0 || CanDoList<Tail>::contains(text);
    }
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
