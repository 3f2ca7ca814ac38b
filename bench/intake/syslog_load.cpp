// Load generator for the syslog intake benchmark: numbered syslog messages over UDP (one per
// datagram) or TCP (octet counting, one thread per connection), paced or as fast as possible;
// or, for the reference in the same run, the same numbers in the monitor's own datagram format.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "utility/file_util.h"
#include "utility/thread_start.h"
#include "utility/unique_fd.h"

namespace {

// Command-line options fill one Load, main builds a header shared by all messages, and then one of
// two senders runs: SendTcp for --tcp, SendUdp for the other two forms. Both take their text from
// Messages objects, number the messages from 0 and pass them to the kernel in groups of up to 64,
// calling Pace after each group. The exit code is 0 on success, 1 when a socket, thread or send
// fails and 2 on bad usage.
constexpr const char* kUsage =
    "usage: syslog_load (--udp | --tcp | --plain) -p PORT [-n COUNT] [-r RATE] [-z SIZE]\n"
    "                   [-c CONNECTIONS]\n"
    "  --udp     RFC 5424 messages, one per datagram\n"
    "  --tcp     RFC 5424 messages with octet counting over CONNECTIONS connections (default 4);\n"
    "            connection c sends its share with PROCID c, numbers rising\n"
    "  --plain   the monitor's own format (number, then a line feed for the stamp)\n"
    "  -n COUNT  messages in all (default 100000); -r RATE per second in all, 0 = at once\n"
    "  -z SIZE   bytes of each message's text after the header (default 100)\n";

using Clock = std::chrono::steady_clock;

struct Load {
    enum class Kind { kUdp, kTcp, kPlain } kind = Kind::kUdp;
    int port = 0;
    long long count = 100000;
    double rate = 0;
    int size = 100;
    int connections = 4;
};

sockaddr_in Loopback(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// Messages with a full RFC 5424 header (time, host, APP-NAME "load", PROCID `procid`) and a
// number padded with 'x' to `size` bytes, or in the plain form. Made once; each message only
// has its number written in place, so that the sender is not the bottleneck.
class Messages {
public:
    Messages(const Load& load, int procid, const std::string& header) {
        // At least 11 bytes: ten for the number and one more, so that writing the number in place
        // leaves the line feed of the plain form alone. A size of 5 therefore still gives 11
        // bytes.
        std::string text(static_cast<size_t>(std::max(load.size, 11)), 'x');
        if (load.kind == Load::Kind::kPlain) {
            // The line feed counts towards the size: 100 bytes are ten digits, 89 times 'x' and
            // the line feed.
            text.back() = '\n';
            m_text = text;
        } else {
            m_text = header + std::to_string(procid) + " - - " + text;
            // The number starts where the text does, right behind the header; in the plain form
            // the offset stays 0.
            m_offset = m_text.size() - text.size();
        }
    }
    // The message of number `n`, valid until the next call.
    const std::string& Get(long long n) {
        char number[24];
        std::snprintf(number, sizeof(number), "%010lld", n);
        // Number 42 becomes 0000000042. Up to 9,999,999,999 the number has exactly ten characters,
        // so the message keeps its length.
        m_text.replace(m_offset, 10, number);
        return m_text;
    }

private:
    std::string m_text;
    size_t m_offset = 0;
};

// Sleeps until the moment `sent` messages are due, counted from the start and not from the last
// call, so delays do not add up: 640 messages at 1000 per second are due 0.64 s after the start. A
// moment already past returns at once.
void Pace(Clock::time_point start, long long sent, double rate) {
    if (rate <= 0) return;
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(sent / rate)));
}

int SendUdp(const Load& load, const std::string& header) {
    UtilsLib::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Loopback(load.port);
    // Connecting a datagram socket sends nothing; it fixes the destination, so the message headers
    // below need no address.
    if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to))) {
        std::perror("syslog_load: socket");
        return 1;
    }
    constexpr size_t kGroup = 64;
    // One Messages per place in the group: the vectors point into the strings, so a shared one
    // would send the last number in every datagram.
    std::vector<Messages> texts(kGroup, Messages(load, 0, header));
    std::vector<iovec> vectors(kGroup);
    std::vector<mmsghdr> headers(kGroup);
    const auto start = Clock::now();
    long long sent = 0;
    while (sent < load.count) {
        // The last group may be short: 100 messages go out as 64 and 36.
        const size_t group = static_cast<size_t>(std::min<long long>(kGroup, load.count - sent));
        for (size_t i = 0; i < group; ++i) {
            const std::string& text = texts[i].Get(sent + static_cast<long long>(i));
            // iovec has no const form; sending only reads the bytes.
            vectors[i] = iovec{const_cast<char*>(text.data()), text.size()};
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        size_t done = 0;
        // sendmmsg may accept only part of the group; the rest is sent from the first message not
        // yet taken.
        while (done < group) {
            const int n =
                ::sendmmsg(fd.Get(), headers.data() + done, static_cast<unsigned>(group - done), 0);
            if (n < 0) {
                // Passing conditions: the same messages are tried again at once, so no number is
                // skipped.
                if (errno == EINTR || errno == ENOBUFS || errno == EAGAIN) continue;
                std::perror("syslog_load: send");
                return 1;
            }
            done += static_cast<size_t>(n);
        }
        sent += static_cast<long long>(group);
        Pace(start, sent, load.rate);
    }
    // Includes the wait after the last group, so a paced run reports about the rate asked for.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("sent %lld messages in %.3f s (%.0f per second)\n", sent, seconds,
                seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
    return 0;
}

int SendTcp(const Load& load, const std::string& header) {
    const int connections = std::max(1, load.connections);
    std::vector<std::thread> threads(static_cast<size_t>(connections));
    // int and not bool: vector<bool> packs its elements into shared words, which threads could not
    // write without a race.
    std::vector<int> failed(static_cast<size_t>(connections), 0);
    const auto start = Clock::now();
    for (int c = 0; c < connections; ++c) {
        // `c` is captured by value because the loop changes it; everything else is captured by
        // reference and outlives the threads, which are joined below.
        const bool started = UtilsLib::StartThread(threads[static_cast<size_t>(c)], [&, c] {
            UtilsLib::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in to = Loopback(load.port);
            if (!fd.Valid() ||
                ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
                failed[static_cast<size_t>(c)] = 1;
                return;
            }
            // Connection c sends the numbers c, c + connections, ... in rising order.
            const double rate = load.rate / connections;
            // Counts this connection's messages only, to match its share of the rate: 1000 per
            // second over 4 connections is 250 each.
            long long sent = 0;
            std::string block;
            Messages messages(load, c, header);
            // With 4 connections and 10 messages, connection 1 sends 1, 5 and 9.
            for (long long n = c; n < load.count; n += connections) {
                const std::string& message = messages.Get(n);
                // Octet counting: the message's length in decimal, a space, then the message, with
                // nothing after it.
                block += std::to_string(message.size()) + " " + message;
                ++sent;
                // The second condition writes the remainder when the next number would be past the
                // end; without it up to 63 messages would stay in the block.
                if (sent % 64 == 0 || n + connections >= load.count) {
                    if (!UtilsLib::WriteAll(fd.Get(), block.data(), block.size())) {
                        failed[static_cast<size_t>(c)] = 1;
                        return;
                    }
                    block.clear();
                    Pace(start, sent, rate);
                }
            }
        });
        // A thread that did not start counts as a failed connection.
        if (!started) failed[static_cast<size_t>(c)] = 1;
    }
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Read only after the joins, when no thread writes it any more. One failure fails the run, so
    // the line below can report the full count as sent.
    if (std::count(failed.begin(), failed.end(), 1) > 0) {
        std::fprintf(stderr, "syslog_load: a connection failed\n");
        return 1;
    }
    std::printf("sent %lld messages over %d connections in %.3f s (%.0f per second)\n", load.count,
                connections, seconds,
                seconds > 0 ? static_cast<double>(load.count) / seconds : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A connection the monitor closes fails the write (EPIPE) instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    Load load;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches no branch and ends in the usage
        // text.
        const bool has_value = i + 1 < argc;
        if (arg == "--udp") {
            load.kind = Load::Kind::kUdp;
        } else if (arg == "--tcp") {
            load.kind = Load::Kind::kTcp;
        } else if (arg == "--plain") {
            load.kind = Load::Kind::kPlain;
        } else if (arg == "-p" && has_value) {
            load.port = std::atoi(argv[++i]);
        } else if (arg == "-n" && has_value) {
            load.count = std::atoll(argv[++i]);
        } else if (arg == "-r" && has_value) {
            load.rate = std::atof(argv[++i]);
        } else if (arg == "-z" && has_value) {
            load.size = std::atoi(argv[++i]);
        } else if (arg == "-c" && has_value) {
            load.connections = std::atoi(argv[++i]);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // Also catches a missing -p and a value that is no number, which atoi turns into 0.
    if (load.port <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The rest of the array is zero and the call gets one byte less, so the name stays terminated
    // even when cut.
    char host[256] = "-";
    ::gethostname(host, sizeof(host) - 1);
    // One fixed time for all messages: the parse costs the same, and the lines stay comparable.
    const std::string header =
        "<14>1 2026-12-14T09:05:07.042+01:00 " + std::string(host) + " load ";
    return load.kind == Load::Kind::kTcp ? SendTcp(load, header) : SendUdp(load, header);
}
