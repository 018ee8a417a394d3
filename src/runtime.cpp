// The run-time settings and facts of the core (velmora/runtime.hpp): the
// thread count, and the configuration report gathered from the platform and
// numerics layers and from the build.
#include "velmora/runtime.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "numerics/fma.hpp"
#include "numerics/pow.hpp"
#include "platform/cpu.hpp"
#include "platform/thread_count.hpp"

// The build's own facts, written by CMake; a build without CMake reports them
// as unknown.
#if __has_include("velmora_build_info.hpp")
#include "velmora_build_info.hpp"
#endif
#ifndef VELMORA_VERSION
// The fallback is a string literal because configuration() copies it into the report as text. Each
// of the three macros has its own guard, so a build header that defines just one or two of them
// still compiles.
#define VELMORA_VERSION "unknown"
#endif
#ifndef VELMORA_BUILD_TYPE
#define VELMORA_BUILD_TYPE ""
#endif
#ifndef VELMORA_COMPILE_FLAGS
#define VELMORA_COMPILE_FLAGS ""
#endif

namespace velmora {

namespace {

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC. The name and the version macro are adjacent literals joined at compile time, so the
// returned pointer stays valid for the whole program.
const char* compiler() {
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}

// The answer is the target this was compiled for, not the machine it runs on: an x86_64 build
// under emulation still says x86_64.
const char* architecture() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__s390x__)
    return "s390x";
#elif defined(__powerpc64__)
    return "ppc64";
#elif defined(__riscv)
    return "riscv";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

const char* os() {
#if defined(_WIN32)
    // _WIN32 is defined for 64-bit Windows targets too, so this branch covers both widths.
    return "Windows";
#elif defined(__APPLE__)
    return "macOS";
#elif defined(__linux__)
    return "Linux";
#elif defined(__FreeBSD__)
    return "FreeBSD";
#else
    return "unknown";
#endif
}

// __GLIBC__ comes from the C library's headers, not from the compiler, so the tests below work
// only after a standard header has been included.
const char* fma_source() {
    if constexpr (!math::kStandardFma) {
        return "Velmora's soft_fma (this C library's fma is not known to round correctly)";
    }
#if defined(__GLIBC__) && VELMORA_X86_DISPATCH
    return "the C library's fma (glibc, correctly rounded); the FMA instruction in the avx2 and avx512 paths";
#elif defined(__GLIBC__)
    return "the C library's fma (glibc, correctly rounded)";
#else
    return "the processor's fused multiply-add instruction";
#endif
}

// Explains a choice already made by cpu::best_isa(); it selects nothing itself. With VELMORA_ISA
// naming a known path, the reason is the setting alone if that path was chosen, and otherwise says
// that the processor cannot run it. A setting that matches no name falls out of the loop and is
// reported as ignored.
std::string path_reason(cpu::Isa chosen) {
    const char* setting = cpu::isa_setting();
    // The macro is used as an ordinary expression here, so it must be defined with a value even in
    // builds without dispatch.
    if (!VELMORA_X86_DISPATCH) {
        return setting == nullptr ? "the only path this build has"
                                  : "the only path this build has (VELMORA_ISA does not apply)";
    }
    if (setting == nullptr) return "the widest path this processor supports";
    // Reached only with a non-null setting, since a std::string cannot be built from null. Both
    // sides of the comparison below are strings, so characters are compared and not pointers, and
    // case matters.
    const std::string named = std::string("VELMORA_ISA=") + setting;
    for (cpu::Isa isa : cpu::kAllIsas) {
        if (named == std::string("VELMORA_ISA=") + cpu::isa_name(isa)) {
            return isa == chosen ? named : named + " asks for a path this processor cannot run: the widest it supports";
        }
    }
    return named + " names no path and is ignored: the widest path this processor supports";
}

// ------------------------------------------------------------------ JSON

void append_string(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            // Quote and backslash are the two printable characters that JSON requires to be
            // escaped.
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Builds an object's text field by field, the overload chosen by the value's type deciding its
// JSON form. Keys are not checked for duplicates: a key given twice is written twice.
class JsonObject {
public:
    template <class T>
    JsonObject& field(const char* key, const std::optional<T>& value) {
        // A present value goes on to the overload for its own type; an absent one keeps its key
        // and becomes null.
        if (value) return field(key, *value);
        start(key);
        out_ += "null";
        return *this;
    }
    JsonObject& field(const std::string& key, const JsonObject& inner) {
        start(key.c_str());
        // text() gives a closed copy of the inner object, so fields added to it afterwards do not
        // appear here.
        out_ += inner.text();
        return *this;
    }
    JsonObject& field(const char* key, const std::string& value) {
        start(key);
        append_string(out_, value);
        return *this;
    }
    JsonObject& field(const char* key, const std::vector<std::string>& values) {
        start(key);
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0) out_ += ", ";
            append_string(out_, values[i]);
        }
        out_ += ']';
        return *this;
    }
    JsonObject& field(const char* key, std::size_t value) {
        start(key);
        out_ += std::to_string(value);
        return *this;
    }
    JsonObject& field(const char* key, double value) {
        start(key);
        char text[32];
        // 17 significant digits bring any finite double back exactly, and at most 24 characters
        // fit the buffer. The value must be finite, because JSON has no infinity or NaN.
        std::snprintf(text, sizeof text, "%.17g", value);
        out_ += text;
        return *this;
    }
    // A const char* value would convert to bool in preference to std::string, so text must arrive
    // as a std::string.
    JsonObject& field(const char* key, bool value) {
        start(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    // The brace is added to a copy, so the object stays open and can take more fields after its
    // text has been read.
    [[nodiscard]] std::string text() const { return out_ + "}"; }

private:
    void start(const char* key) {
        // A size of 1 means that only the opening brace is there, so the first key gets no comma
        // before it.
        out_ += out_.size() == 1 ? "" : ", ";
        append_string(out_, key);
        out_ += ": ";
    }
    std::string out_ = "{";
};

/// Facts by section, the sections in the order of their first facts.
class JsonSections {
public:
    template <class T>
    void fact(const char* section, const char* key, const T& value) {
        auto it =
            std::find_if(sections_.begin(), sections_.end(), [section](const auto& s) { return s.first == section; });
        // emplace returns the new element's place; the old iterator may be invalid once the vector
        // has grown.
        if (it == sections_.end()) it = sections_.emplace(sections_.end(), section, JsonObject());
        it->second.field(key, value);
    }
    [[nodiscard]] std::string text() const {
        JsonObject all;
        for (const auto& [name, facts] : sections_) all.field(name, facts);
        return all.text();
    }

private:
    std::vector<std::pair<std::string, JsonObject>> sections_;
};

}  // namespace

const char* version() noexcept { return VELMORA_VERSION; }

std::size_t num_threads() noexcept { return threads::count(); }

void set_num_threads(std::size_t n) noexcept { threads::set_count(n); }

Configuration configuration() {
    Configuration c;
    c.version = VELMORA_VERSION;
    c.compiler = compiler();
    // An empty text leaves the member as Configuration initialises it, so that no blank fact is
    // recorded.
    if (VELMORA_BUILD_TYPE[0] != '\0') c.build_type = VELMORA_BUILD_TYPE;
    if (VELMORA_COMPILE_FLAGS[0] != '\0') c.compile_flags = VELMORA_COMPILE_FLAGS;
    c.architecture = architecture();
    c.byte_order = std::endian::native == std::endian::little ? "little" : "big";
    c.os = os();
    for (cpu::Isa isa : cpu::kAllIsas) {
        // Built and supported are tested separately, so a path can appear in one list and not in
        // the other.
        if (cpu::built(isa)) c.kernel_paths_built.emplace_back(cpu::isa_name(isa));
        if (cpu::supports(isa)) c.kernel_paths_supported.emplace_back(cpu::isa_name(isa));
    }
    // Asked once, so that the path's name and its reason describe the same choice.
    const cpu::Isa chosen = cpu::best_isa();
    c.kernel_path = cpu::isa_name(chosen);
    c.kernel_path_reason = path_reason(chosen);
    if (const char* setting = cpu::isa_setting()) c.isa_setting = setting;
    c.cpu_features = cpu::features();
    c.pow_path = math::pow_uses_fma() ? "fma" : "portable";
    c.fma_source = fma_source();
    // The default is reported beside the count in force, and the two differ once set_num_threads()
    // has chosen another number.
    const threads::DefaultCount& d = threads::default_count();
    c.num_threads = threads::count();
    c.default_threads = d.count;
    c.default_threads_source = d.source;
    c.available_cpus = d.available_cpus;
    // Zero in either limit stands for no limit to report, and the member is then left untouched.
    if (d.affinity_cpus != 0) c.affinity_cpus = d.affinity_cpus;
    if (d.cgroup_cpus > 0.0) c.cgroup_cpu_quota = d.cgroup_cpus;
    return c;
}

std::string configuration_json() {
    const Configuration c = configuration();
    JsonSections report;
// The list in the header expands this once per fact, so a fact added there reaches the JSON
// without a change here, provided JsonObject::field has an overload for its type. The list's order
// also sets the order of the sections.
#define VELMORA_CONFIGURATION_JSON(type, name, section, key) report.fact(section, key, c.name);
    VELMORA_CONFIGURATION_FACTS(VELMORA_CONFIGURATION_JSON)
#undef VELMORA_CONFIGURATION_JSON
    return report.text();
}

}  // namespace velmora
