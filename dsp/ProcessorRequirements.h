#pragma once
// What a processor class must have for VST2xPluginWrapper, and the thread each
// member is called on (the threads a VST 2.4 host uses). The wrapper checks the
// list when it is instantiated: a missing or unusable member stops the build
// with a message that names it.
//
//   - public base PluginProcessorBase, and a constructor without arguments
//     (main thread; it may throw, the effect is then not created);
//   - `IHost* host`, set by the wrapper before any other call;
//   main thread:
//     open(), close(), setSampleRate(float), setBlockSize(int32),
//     int32 getChunk(void** data, bool isPreset),
//     int32 setChunk(void* data, int32 size, bool isPreset),
//     getParameterName(int32, std::string&), getVendorString(std::string&),
//     getProductString(std::string&), int32 getVendorVersion();
//   realtime thread:
//     processReplacing(float** in, float** out, int32 frames),
//     processEvents(IMidiEvents::Ptr);
//   either thread:
//     setParameter(int32, float), getParameter(int32, float& value) (writes
//     `value` only when it has one).
// None of them may throw: the wrapper's forwards add no handling of their own.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "dsp/IHost.h"
#include "dsp/PluginProcessorBase.h"
#include "dsp/midi/IMidiEvents.h"

namespace tovrin {
namespace dsp {
namespace requirements {

// One detector per member: true when the call, with the arguments the wrapper
// passes, compiles and (where the wrapper uses it) gives an int32.
#define OSTRELL_PROCESSOR_MEMBER(Name, ...)                                                                            \
    template <class P, class = void> struct Name : std::false_type {};                                                 \
    template <class P> struct Name<P, std::void_t<decltype(__VA_ARGS__)>> : std::true_type {};
#define OSTRELL_PROCESSOR_INT32_MEMBER(Name, ...)                                                                      \
    template <class P, class = void> struct Name : std::false_type {};                                                 \
    template <class P>                                                                                                 \
    struct Name<P, std::void_t<decltype(__VA_ARGS__)>> : std::is_convertible<decltype(__VA_ARGS__), std::int32_t> {};

OSTRELL_PROCESSOR_MEMBER(HasHost, std::declval<P&>().host = std::declval<IHost*>())
OSTRELL_PROCESSOR_MEMBER(HasOpen, std::declval<P&>().open())
OSTRELL_PROCESSOR_MEMBER(HasClose, std::declval<P&>().close())
OSTRELL_PROCESSOR_MEMBER(HasSetSampleRate, std::declval<P&>().setSampleRate(float()))
OSTRELL_PROCESSOR_MEMBER(HasSetBlockSize, std::declval<P&>().setBlockSize(std::int32_t()))
OSTRELL_PROCESSOR_INT32_MEMBER(HasGetChunk, std::declval<P&>().getChunk(std::declval<void**>(), bool()))
OSTRELL_PROCESSOR_INT32_MEMBER(HasSetChunk, std::declval<P&>().setChunk(std::declval<void*>(), std::int32_t(), bool()))
OSTRELL_PROCESSOR_MEMBER(HasGetParameterName,
                         std::declval<P&>().getParameterName(std::int32_t(), std::declval<std::string&>()))
OSTRELL_PROCESSOR_MEMBER(HasGetVendorString, std::declval<P&>().getVendorString(std::declval<std::string&>()))
OSTRELL_PROCESSOR_MEMBER(HasGetProductString, std::declval<P&>().getProductString(std::declval<std::string&>()))
OSTRELL_PROCESSOR_INT32_MEMBER(HasGetVendorVersion, std::declval<P&>().getVendorVersion())
OSTRELL_PROCESSOR_MEMBER(HasProcessReplacing,
                         std::declval<P&>().processReplacing(std::declval<float**>(), std::declval<float**>(),
                                                             std::int32_t()))
OSTRELL_PROCESSOR_MEMBER(HasProcessEvents, std::declval<P&>().processEvents(std::declval<IMidiEvents::Ptr>()))
OSTRELL_PROCESSOR_MEMBER(HasSetParameter, std::declval<P&>().setParameter(std::int32_t(), float()))
OSTRELL_PROCESSOR_MEMBER(HasGetParameter, std::declval<P&>().getParameter(std::int32_t(), std::declval<float&>()))

#undef OSTRELL_PROCESSOR_MEMBER
#undef OSTRELL_PROCESSOR_INT32_MEMBER

} // namespace requirements

// Instantiated by the wrapper for its processor; each assertion names the
// member it misses.
template <class P> struct CheckProcessorRequirements {
    static_assert(std::is_base_of<PluginProcessorBase, P>::value, "processor: must derive from PluginProcessorBase");
    static_assert(std::is_default_constructible<P>::value, "processor: needs a constructor without arguments");
    static_assert(requirements::HasHost<P>::value, "processor: needs a member `IHost* host`");
    static_assert(requirements::HasOpen<P>::value, "processor: needs open() (main thread)");
    static_assert(requirements::HasClose<P>::value, "processor: needs close() (main thread)");
    static_assert(requirements::HasSetSampleRate<P>::value, "processor: needs setSampleRate(float) (main thread)");
    static_assert(requirements::HasSetBlockSize<P>::value, "processor: needs setBlockSize(int32) (main thread)");
    static_assert(requirements::HasGetChunk<P>::value, "processor: needs int32 getChunk(void**, bool) (main thread)");
    static_assert(requirements::HasSetChunk<P>::value,
                  "processor: needs int32 setChunk(void*, int32, bool) (main thread)");
    static_assert(requirements::HasGetParameterName<P>::value,
                  "processor: needs getParameterName(int32, std::string&) (main thread)");
    static_assert(requirements::HasGetVendorString<P>::value,
                  "processor: needs getVendorString(std::string&) (main thread)");
    static_assert(requirements::HasGetProductString<P>::value,
                  "processor: needs getProductString(std::string&) (main thread)");
    static_assert(requirements::HasGetVendorVersion<P>::value,
                  "processor: needs int32 getVendorVersion() (main thread)");
    static_assert(requirements::HasProcessReplacing<P>::value,
                  "processor: needs processReplacing(float**, float**, int32) (realtime thread)");
    static_assert(requirements::HasProcessEvents<P>::value,
                  "processor: needs processEvents(IMidiEvents::Ptr) (realtime thread)");
    static_assert(requirements::HasSetParameter<P>::value,
                  "processor: needs setParameter(int32, float) (either thread)");
    static_assert(requirements::HasGetParameter<P>::value,
                  "processor: needs getParameter(int32, float&) (either thread)");
    static constexpr bool value = true;
};

} // namespace dsp
} // namespace tovrin
