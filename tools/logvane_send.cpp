// logvane-send: sends log lines to the monitor as UDP datagrams, one datagram per argument or
// per line of standard input; probes the monitor; and floods it at a set rate for benchmarks.
#include <arpa/inet.h>
#include <getopt.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "reception/udp_socket.h"
#include "utility/file_util.h"
#include "utility/version_text.h"

namespace {

// Printed to stdout by --help and to stderr by Fail. The defaults stated here repeat those in
// Options, and the --size range repeats the check in main, so change them together.
constexpr const char* kUsage =
    "usage: logvane-send [options] [message ...]\n"
    "Sends each message, or each line of standard input when none is given, as one datagram.\n"
    "  -a, --address ADDR   monitor address (default 127.0.0.1)\n"
    "  -p, --port PORT      monitor port (default 5588)\n"
    "  -c, --channel XX     put the channel prefix XX and a comma in front of each message\n"
    "  -s, --stamp          end each message with a line feed (the monitor adds a time stamp)\n"
    "      --probe          send each message as a probe (\"$$\" in front) and print the reply\n"
    "  -t, --timeout MS     how long a probe waits for its reply (default 1000)\n"
    "load mode (benchmarks):\n"
    "      --load           send numbered messages instead of the given ones\n"
    "  -n, --count N        number of datagrams (default 100000)\n"
    "  -r, --rate R         datagrams per second, 0 = as fast as possible (default 0)\n"
    "  -z, --size BYTES     bytes per datagram, 12..65507 (default 100)\n"
    "reference receiver (benchmarks):\n"
    "      --sink           receive on the address and port instead of sending, with the\n"
    "                       monitor's socket buffer size, until 1 s passes without a\n"
    "                       datagram (after the first), then print how many arrived\n"
    "  -h, --help           this text\n"
    "      --version        the version\n";

// Filled by main from the command line and read-only afterwards. Empty `messages` without `load`
// or `sink` means that standard input is read; a `rate` of 0 turns pacing off.
struct Options {
    std::string address = "127.0.0.1";
    int port = 5588;
    std::string channel;
    bool stamp = false;
    bool probe = false;
    int timeout_ms = 1000;
    bool load = false;
    bool sink = false;
    long long count = 100000;
    double rate = 0;
    int size = 100;
    std::vector<std::string> messages;
};

// Returns the exit code 2 so that callers can write "return Fail(...)". Failures at run time, such
// as a socket error, give 1 instead and print no usage.
int Fail(const std::string& message) {
    std::fprintf(stderr, "logvane-send: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Accepts the text only when all of it is one decimal number within low..high: "80x" stops at the
// x, and an empty text leaves `end` at its start. `out` changes only on success.
bool ParseNumber(const char* text, long long low, long long high, long long& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old value would look like a
    // failure here.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// Tries the text as a dotted IPv4 address first, which needs no name lookup, then as a host name,
// of which the first IPv4 result counts. Either way `out` carries the port in network byte order.
bool Resolve(const std::string& address, int port, sockaddr_in& out) {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    // Only the address is copied, because the lookup was made without a service and its result
    // holds no port. The copy must come before freeaddrinfo releases the list.
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// Builds the datagram's text. With channel MA and --stamp, "hi" becomes "MA,hi" plus a line feed.
// With --probe, "sync" becomes "$$sync", "$$sync" stays as it is, and channel and stamp are
// ignored so that the "$$" stays in front.
std::string Compose(const Options& o, const std::string& body) {
    std::string text = o.probe && body.rfind("$$", 0) != 0 ? "$$" + body : body;
    if (!o.channel.empty() && !o.probe) text = o.channel + "," + text;
    if (o.stamp && !o.probe) text += '\n';
    return text;
}

// Sends one datagram; with --probe waits for the reply and prints it. 0, or 1 on failure.
int SendOne(int fd, const Options& o, const std::string& body) {
    const std::string text = Compose(o, body);
    if (send(fd, text.data(), text.size(), 0) < 0) {
        std::fprintf(stderr, "logvane-send: cannot send: %s\n", std::strerror(errno));
        return 1;
    }
    if (!o.probe) return 0;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, o.timeout_ms) <= 0) {
        std::fprintf(stderr, "logvane-send: no reply to the probe within %d ms\n", o.timeout_ms);
        return 1;
    }
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so a reply is never cut short.
    std::vector<char> reply(65536);
    const ssize_t got = recv(fd, reply.data(), reply.size(), 0);
    // poll also reports a socket with a pending error as ready. On a connected UDP socket a
    // refused port shows up here, as a failed recv, rather than as a timeout.
    if (got < 0) {
        std::fprintf(stderr, "logvane-send: no reply to the probe: %s\n", std::strerror(errno));
        return 1;
    }
    // Written by length, since the reply is not null-terminated and may contain null bytes.
    std::fwrite(reply.data(), 1, static_cast<size_t>(got), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

// Numbered datagrams of exactly `size` bytes: [prefix,]"%010lld" then "x" filler, ending in a
// line feed with --stamp. Sent in groups with sendmmsg, paced to the rate.
int SendLoad(int fd, const Options& o) {
    constexpr size_t kGroup = 64;
    const std::string head = o.channel.empty() ? "" : o.channel + ",";
    const size_t size = static_cast<size_t>(o.size);
    // The range check on --size in main knows nothing of the prefix. Channel MA with --stamp needs
    // 3 + 10 + 1 = 14 bytes, so a size of 12 passes there and is refused here.
    if (head.size() + 10 + (o.stamp ? 1 : 0) > size) {
        return Fail("--size is too small for the number and the channel prefix");
    }
    // The buffers are reused for every group. Only the prefix, the number and the optional line
    // feed are rewritten, so the filler is laid down once.
    std::vector<std::string> texts(kGroup, std::string(size, 'x'));
    std::vector<iovec> vectors(kGroup);
    std::vector<mmsghdr> headers(kGroup);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long long sent = 0;
    while (sent < o.count) {
        // The last group may be smaller: a count of 100 goes out as 64 and then 36.
        const size_t group = static_cast<size_t>(std::min<long long>(kGroup, o.count - sent));
        for (size_t i = 0; i < group; ++i) {
            std::string& t = texts[i];
            char number[24];
            // Numbers start at 0 and run on across groups. The limit on --count keeps them within
            // ten digits, so the replacement below swaps ten characters for ten and the datagram
            // keeps its exact size.
            std::snprintf(number, sizeof(number), "%010lld", sent + static_cast<long long>(i));
            t.replace(0, head.size(), head);
            t.replace(head.size(), 10, number);
            if (o.stamp) t.back() = '\n';
            vectors[i] = iovec{t.data(), t.size()};
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        size_t done = 0;
        // sendmmsg may take only part of the group, so the next call starts at the first header
        // not yet sent.
        while (done < group) {
            const int n =
                sendmmsg(fd, headers.data() + done, static_cast<unsigned>(group - done), 0);
            if (n < 0) {
                // These errors pass, so the rest of the group is tried again at once. Skipping it
                // would leave gaps in the numbering and make the printed count wrong.
                if (errno == EINTR || errno == ENOBUFS || errno == EAGAIN) continue;
                std::fprintf(stderr, "logvane-send: cannot send: %s\n", std::strerror(errno));
                return 1;
            }
            done += static_cast<size_t>(n);
        }
        sent += static_cast<long long>(group);
        if (o.rate > 0) {
            // The due time is counted from the start of the run, not from the previous group, so
            // delays do not add up. At a rate of 1000 the first 64 datagrams go out together and
            // the next group waits until 64 ms. A run that is behind does not sleep until it has
            // caught up.
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(sent / o.rate));
            std::this_thread::sleep_until(due);
        }
    }
    // Includes the wait after the last group, so a paced run reports about the rate that was asked
    // for.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("sent %lld datagrams of %d bytes in %.3f s (%.0f per second)\n", sent, o.size,
                seconds, seconds > 0 ? sent / seconds : 0.0);
    return 0;
}

// Receives datagrams the cheapest way (recvmmsg, nothing else done with them) into a socket
// sized like the monitor's, as the reference of what the machine can take at all.
int Sink(const sockaddr_in& at) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int size = RECV_BUFFER_REQUEST;
    // The buffer size is set before bind, so the socket already has it when the first datagram can
    // arrive.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
        std::fprintf(stderr, "logvane-send: cannot bind the sink: %s\n", std::strerror(errno));
        return 1;
    }
    // Printed only once the socket is bound, so a calling script can wait for this line before it
    // sends. The flush matters when stdout is a pipe, where the line would otherwise stay in the
    // buffer.
    std::printf("listening\n");
    std::fflush(stdout);
    constexpr size_t kSlots = 256;
    // Each slot holds 2048 bytes. A longer datagram is cut to that but still counts as one, and
    // only the count is used.
    std::vector<char> data(kSlots * 2048);
    std::vector<iovec> vectors(kSlots);
    std::vector<mmsghdr> headers(kSlots);
    // The headers are wired to their slots once. The vectors are never resized, so the pointers
    // hold for every recvmmsg call, and each batch overwrites the last.
    for (size_t i = 0; i < kSlots; ++i) {
        vectors[i] = iovec{data.data() + i * 2048, 2048};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    // Waits like the monitor's receive thread: for the socket when quiet, and a short pause
    // between drains during a flood.
    long long received = 0;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        // Allows 60 s for the first datagram, then ends after 1 s of silence. A poll error ends
        // the loop as well.
        if (poll(&entry, 1, received == 0 ? 60000 : 1000) <= 0) break;
        for (;;) {
            long long drained = 0;
            int n;
            while ((n = recvmmsg(fd, headers.data(), kSlots, MSG_DONTWAIT, nullptr)) > 0) {
                drained += n;
                // A batch that is not full means the queue was empty, which saves a further call
                // just to learn that.
                if (static_cast<size_t>(n) < kSlots) break;
            }
            received += drained;
            // A drain of fewer than 32 datagrams counts as quiet and goes back to poll. From 32
            // on, the short sleep lets more datagrams gather for the next batch.
            if (drained < 32) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    std::printf("received %lld datagrams\n", received);
    close(fd);
    return 0;
}

}  // namespace

// Parses and checks the options, resolves the address, then runs one mode: sink, load, the given
// messages, or standard input. Exits with 0 on success, 1 on a failure at run time and 2 on bad
// usage.
int main(int argc, char** argv) {
    // Options without a short letter start at 1000, above any character code, so they cannot
    // collide with the letters in the switch.
    enum { kProbe = 1000, kLoad, kSink, kVersion };
    const option long_options[] = {
        {"address", required_argument, nullptr, 'a'}, {"port", required_argument, nullptr, 'p'},
        {"channel", required_argument, nullptr, 'c'}, {"stamp", no_argument, nullptr, 's'},
        {"probe", no_argument, nullptr, kProbe},      {"timeout", required_argument, nullptr, 't'},
        {"load", no_argument, nullptr, kLoad},        {"count", required_argument, nullptr, 'n'},
        {"rate", required_argument, nullptr, 'r'},    {"size", required_argument, nullptr, 'z'},
        {"sink", no_argument, nullptr, kSink},        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},  {nullptr, 0, nullptr, 0}};
    Options o;
    // Silences getopt's own messages. Together with the leading ':' in the option string, which
    // reports a missing value as ':' instead of '?', this leaves both errors to Fail.
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, ":a:p:c:st:n:r:z:h", long_options, nullptr);
        if (c == -1) break;
        long long n = 0;
        switch (c) {
            case 'a':
                o.address = optarg;
                break;
            case 'p':
                if (!ParseNumber(optarg, 0, 65535, n)) return Fail("bad --port (0..65535)");
                o.port = static_cast<int>(n);
                break;
            case 'c':
                o.channel = optarg;
                break;
            case 's':
                o.stamp = true;
                break;
            case kProbe:
                o.probe = true;
                break;
            case 't':
                if (!ParseNumber(optarg, 1, 600000, n)) return Fail("bad --timeout");
                o.timeout_ms = static_cast<int>(n);
                break;
            case kLoad:
                o.load = true;
                break;
            case kSink:
                o.sink = true;
                break;
            case 'n':
                // The upper limit is the largest ten-digit number, matching the ten-digit field
                // that SendLoad writes.
                if (!ParseNumber(optarg, 1, 9999999999LL, n)) return Fail("bad --count");
                o.count = n;
                break;
            case 'r': {
                char* end = nullptr;
                o.rate = std::strtod(optarg, &end);
                // Written as a negated comparison so that "nan", which strtod accepts, is refused
                // along with negative rates.
                if (end == optarg || *end != '\0' || !(o.rate >= 0)) return Fail("bad --rate");
                break;
            }
            case 'z':
                if (!ParseNumber(optarg, 12, 65507, n)) return Fail("bad --size (12..65507)");
                o.size = static_cast<int>(n);
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            case kVersion:
                std::fputs(
                    UtilsLib::FormatVersionText("logvane-send", UtilsLib::GetModulePath()).c_str(),
                    stdout);
                return 0;
            case ':':
                return Fail(std::string("option needs a value: ") + argv[optind - 1]);
            default:
                return Fail(std::string("unknown option: ") + argv[optind - 1]);
        }
    }
    for (int i = optind; i < argc; ++i) o.messages.emplace_back(argv[i]);
    if (o.load && (o.probe || !o.messages.empty())) {
        return Fail("--load sends numbered messages; give no messages and no --probe");
    }

    sockaddr_in to{};
    if (!Resolve(o.address, o.port, to)) return Fail("cannot resolve address " + o.address);
    // Here the resolved address is the one to bind, not the one to send to, so this comes before
    // the sending socket is opened.
    if (o.sink) return Sink(to);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting a UDP socket sends nothing. It fixes the destination, so send and sendmmsg need
    // no address, and it lets in replies from that address and port only.
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
        std::fprintf(stderr, "logvane-send: cannot open the socket: %s\n", std::strerror(errno));
        return 1;
    }

    int result = 0;
    if (o.load) {
        result = SendLoad(fd, o);
    } else if (!o.messages.empty()) {
        // A failed message does not stop the rest; the |= keeps the 1 for the exit code.
        for (const std::string& m : o.messages) result |= SendOne(fd, o, m);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Takes off the carriage return that getline leaves on lines ending in CR LF. A blank
            // line is still sent, as an empty datagram when no option adds to it.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            result |= SendOne(fd, o, line);
        }
    }
    close(fd);
    return result;
}
