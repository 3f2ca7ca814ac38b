// libFuzzer target: the syslog parser, the line maker and the TCP framer on arbitrary bytes.
// Built with clang only (cmake -DLOGVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++); run as
//   build/reception/syslog_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reception/syslog_framer.h"
#include "reception/syslog_line.h"
#include "reception/syslog_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const SyslogMessage parsed = ParseSyslog(bytes);
    if (parsed.format != SyslogMessage::Format::kNone && parsed.severity > 7) __builtin_trap();

    static SyslogLineMaker maker([] {
        SyslogRoutes routes;
        routes.prefixes = {"MA", "DB"};
        routes.captions = {"Main", "web"};
        routes.local_hosts = {"localhost"};
        return routes;
    }());
    std::string line;
    const int channel = maker.Make(bytes, timespec{1797242400, 0}, line);
    if (channel < 0 || channel > 1) __builtin_trap();

    // The same bytes as a stream, fed in pieces of 1 to 16 bytes by the first byte's value.
    SyslogFramer framer;
    size_t taken = 0;
    const SyslogFramer::OnMessage take = [&taken](std::string_view m) { taken += m.size(); };
    const size_t piece = size > 0 ? 1 + data[0] % 16 : 1;
    for (size_t at = 0; at < size; at += piece) framer.Feed(bytes.substr(at, piece), take);
    framer.Finish(take);
    if (taken > size) __builtin_trap();
    return 0;
}
