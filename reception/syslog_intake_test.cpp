/*
 * Runs the intake against real senders and raw sockets on the loopback address. The fixture builds
 * a message manager with three channels and an intake in front of it; the tests send messages and
 * then collect the lines from the channels' file buffers. They check channel and level, order
 * within a TCP connection, and the error for an occupied port. The system chooses the listening
 * ports, so a test must start the intake before it asks for them.
 */
#include "reception/syslog_intake.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "reception/msg_manager.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "utility/unique_fd.h"

namespace {

using Transport = SyslogListen::Transport;

// Channels 0, 1 and 2 have the prefixes MA, DB and WB. No writer empties the file buffers here, so
// the tests take the lines from them.
class SyslogIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultSettings(m_settings);
        m_settings.LogRoot = m_root.Path();
        const char* channels[][2] = {{"MA", "Main"}, {"DB", "Database"}, {"WB", "web"}};
        for (size_t i = 0; i < 3; ++i) {
            m_settings.Log[i].Prefix = channels[i][0];
            m_settings.Log[i].Caption = channels[i][1];
            m_settings.Log[i].DirName = "CH" + std::to_string(i);
        }
        m_settings.LogMax = 3;
        m_manager = std::make_unique<CMsgManager>(m_settings);
        m_intake =
            std::make_unique<SyslogIntake>(*m_manager, SyslogRoutes::FromSettings(m_settings));
    }

    // Port 0 for both transports avoids clashes with other programs and with tests running at the
    // same time.
    void StartBoth() {
        std::string error;
        ASSERT_TRUE(m_intake->Start(
            {{Transport::kUdp, "127.0.0.1", 0}, {Transport::kTcp, "127.0.0.1", 0}}, error))
            << error;
    }
    std::string Port(Transport transport) const {
        return std::to_string(m_intake->GetPort(transport));
    }

    // The lines of `channel` once at least `count` arrived (or 10 s passed).
    std::vector<std::string> WaitLines(int channel, size_t count) {
        // Lines from earlier calls stay in m_taken, so `count` is the total for the channel since
        // the test began, not the number of new lines.
        std::vector<std::string>& lines = m_taken[static_cast<size_t>(channel)];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lines.size() < count && std::chrono::steady_clock::now() < end) {
            // The cast of -1 gives the largest size_t, so the call sets no practical limit.
            m_manager->GetFileBuffer(channel).TakeUpTo(static_cast<size_t>(-1), lines);
            if (lines.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return lines;
    }

    testsupport::TempDir m_root;
    CSetting m_settings;
    std::unique_ptr<CMsgManager> m_manager;
    // Declared after m_manager and so destroyed before it: the intake's thread must end while the
    // manager still exists.
    std::unique_ptr<SyslogIntake> m_intake;
    std::vector<std::string> m_taken[3];
};

// A TCP connection to 127.0.0.1:`port` (a descriptor for a UniqueFd), -1 on failure.
int Connect(int port) {
    UtilsLib::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When the connection fails, the UniqueFd closes the socket on return; on success Release
    // hands it to the caller.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) return -1;
    return fd.Release();
}

// send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// closed peer into a false result instead of a SIGPIPE that would end the test program.
bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Builds a script for "python3 -c" that takes the port as its first argument. The handler puts
// `ident` before the message text. `call` follows "log.", so "setLevel(20); log.info('hi')" makes
// two statements on one line.
std::string PythonSender(const char* socktype, const char* ident, const char* call) {
    return std::string("import logging, logging.handlers, socket, sys\n") +
           "h = logging.handlers.SysLogHandler(address=('127.0.0.1', int(sys.argv[1])), "
           "socktype=socket." +
           socktype + ")\nh.ident = '" + ident +
           "'\nlog = logging.getLogger('t')\nlog.addHandler(h)\nlog." + call + "\nh.close()\n";
}

// Needs the programs logger and python3. The cases run one after another, so each new line can be
// tied to the command that caused it.
TEST_F(SyslogIntakeTest, RealPeersReachTheirChannelsWithTheirLevel) {
    StartBoth();
    const std::string udp = Port(Transport::kUdp);
    const std::string tcp = Port(Transport::kTcp);
    struct Case {
        const char* name;
        std::vector<std::string> command;
        int channel;
        const char* line;  // regular expression for the whole line
    };
    // Matches any time of day. The RFC 3164 cases also ask for .000 in their own pattern, because
    // the timestamp of that format has whole seconds.
    const std::string stamp = R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:)";
    // The expected channel follows from the tag or MSGID: "web" and "WEB" lead to channel 2, MSGID
    // "DB" and the tag "database" to channel 1, and a message without either to channel 0.
    const Case cases[] = {
        {"logger RFC 3164 over UDP",
         {"logger", "--rfc3164", "-d", "-n", "127.0.0.1", "-P", udp, "-t", "web", "-p", "user.err",
          "disk full"},
         2,
         R"(\[\d\d:\d\d:\d\d\.000\]:ERROR web: disk full)"},
        {"logger RFC 5424 over UDP, MSGID",
         {"logger", "--rfc5424", "-d", "-n", "127.0.0.1", "-P", udp, "-t", "shop", "--msgid", "DB",
          "--id=42", "query took 3 ms"},
         1,
         R"(shop\[42\]: query took 3 ms)"},
        {"logger RFC 5424 over TCP, LF framing",
         {"logger", "--rfc5424", "-T", "-n", "127.0.0.1", "-P", tcp, "-t", "WEB", "-p",
          "user.warning", "slow request"},
         2,
         R"(WARN WEB: slow request)"},
        {"logger RFC 3164 over TCP, octet counting",
         {"logger", "--rfc3164", "-T", "--octet-count", "-n", "127.0.0.1", "-P", tcp, "-t",
          "database", "-p", "user.crit", "replica lost"},
         1,
         R"(\[\d\d:\d\d:\d\d\.000\]:CRITICAL database: replica lost)"},
        {"Python SysLogHandler over UDP",
         {"python3", "-c", PythonSender("SOCK_DGRAM", "web: ", "error('py udp')"), udp},
         2,
         R"(ERROR web: py udp)"},
        {"Python SysLogHandler over TCP",
         {"python3", "-c", PythonSender("SOCK_STREAM", "Database[7]: ", "warning('py tcp')"), tcp},
         1,
         R"(WARN Database\[7\]: py tcp)"},
        {"Python without ident",
         {"python3", "-c", PythonSender("SOCK_DGRAM", "", "setLevel(20); log.info('hi')"), udp},
         0,
         R"(hi)"},
    };
    // Lines already checked per channel. The first case raises seen[2] to 1, so the next case for
    // channel 2 waits for two lines and checks the one at index 1.
    size_t seen[3] = {};
    for (const Case& c : cases) {
        ASSERT_EQ(testsupport::RunCommand(c.command), 0) << c.name;
        const size_t index = static_cast<size_t>(c.channel);
        const std::vector<std::string> lines = WaitLines(c.channel, seen[index] + 1);
        ASSERT_EQ(lines.size(), seen[index] + 1) << c.name;
        const std::string& line = lines[seen[index]++];
        // Two searches, one for the stamp at the start and one for the case's pattern at the end,
        // so a pattern need not spell out what lies between.
        EXPECT_TRUE(std::regex_search(line, std::regex("^" + stamp)) &&
                    std::regex_search(line, std::regex(std::string(c.line) + "$")))
            << c.name << ": " << line;
    }
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(WaitLines(channel, 0).size(), seen[channel]) << "channel " << channel;
    }
}

// Four connections send 3000 numbered messages each at the same time. Order is promised only
// within a connection, so the check keeps one counter for each.
TEST_F(SyslogIntakeTest, TcpKeepsOrderPerConnectionAndSurvivesGarbage) {
    StartBoth();
    const int port = m_intake->GetPort(Transport::kTcp);
    constexpr int kConnections = 4;
    constexpr int kMessages = 3000;
    UtilsLib::UniqueFd connections[kConnections];
    for (UtilsLib::UniqueFd& connection : connections) {
        connection.Reset(Connect(port));
        ASSERT_TRUE(connection.Valid());
    }
    // Connections 0 and 2 count octets, 1 and 3 end messages with LF; all interleaved, each
    // written in pieces that cut messages anywhere.
    std::string streams[kConnections];
    for (int i = 0; i < kMessages; ++i) {
        for (int c = 0; c < kConnections; ++c) {
            // The hostname and the other header fields are "-", and the app name "conn" matches no
            // channel, so the lines go to channel 0. The text, such as "c2 n17", names the
            // connection and the message number.
            const std::string message =
                "<14>1 - - conn - - - c" + std::to_string(c) + " n" + std::to_string(i);
            streams[c] +=
                c % 2 == 0 ? std::to_string(message.size()) + " " + message : message + "\n";
        }
    }
    // Streams 2 and 3 are as long as 0 and 1, so testing those two covers all four. The first 977
    // bytes of stream 0 end 27 bytes into the 30-byte frame of n32.
    for (size_t at = 0; at < streams[0].size() || at < streams[1].size(); at += 977) {
        for (int c = 0; c < kConnections; ++c) {
            if (at < streams[c].size()) {
                ASSERT_TRUE(SendAll(connections[c].Get(), streams[c].substr(at, 977)));
            }
        }
    }
    // A peer that sends garbage and leaves in the middle of a frame, and another that opens
    // and closes at once, hold up nobody.
    {
        UtilsLib::UniqueFd bad(Connect(port));
        // The count is valid but promises far more than the two bytes that follow, so the framer
        // waits until the close and then hands on all 11 bytes as one message.
        ASSERT_TRUE(SendAll(bad.Get(), std::string("99999999 \x01\x02", 11)));
        // Sends no bytes, so its framer holds nothing at the close and no message is counted.
        UtilsLib::UniqueFd empty(Connect(port));
    }
    for (UtilsLib::UniqueFd& connection : connections) connection.Reset();

    // 4 * 3000 numbered lines and the one from the unfinished frame make 12001.
    const std::vector<std::string> lines = WaitLines(0, kConnections * kMessages + 1);
    int next[kConnections] = {};
    size_t garbage = 0;
    for (const std::string& line : lines) {
        const size_t at = line.find("conn: c");
        if (at == std::string::npos) {
            ++garbage;
            continue;
        }
        // "conn: c" is 7 characters long, so the connection's digit is at at + 7 and the text
        // after the space at at + 9. For "conn: c2 n17" these are '2' and "n17".
        const int c = line[at + 7] - '0';
        ASSERT_GE(c, 0);
        ASSERT_LT(c, kConnections);
        // A lost, repeated or swapped message makes the number differ from the counter of its
        // connection.
        EXPECT_EQ(line.substr(at + 9), "n" + std::to_string(next[c])) << line;
        ++next[c];
    }
    for (int c = 0; c < kConnections; ++c) EXPECT_EQ(next[c], kMessages) << "connection " << c;
    // The unfinished frame is kept as text when its peer closes.
    EXPECT_EQ(garbage, 1u);
    EXPECT_EQ(m_intake->GetMessageCount(), static_cast<uint64_t>(kConnections * kMessages + 1));
}

// Occupies a port with a socket of its own and then asks the intake for the same one. Both
// transports use the same intake, so a failed Start must leave it able to start again.
TEST_F(SyslogIntakeTest, PortInUseNamesTheListenerAndTheCause) {
    for (Transport transport : {Transport::kUdp, Transport::kTcp}) {
        const int type = transport == Transport::kUdp ? SOCK_DGRAM : SOCK_STREAM;
        UtilsLib::UniqueFd taken(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
        // The port stays 0, so bind picks a free one, and getsockname then fills in its number.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(at);
        ASSERT_EQ(::bind(taken.Get(), reinterpret_cast<const sockaddr*>(&at), sizeof(at)), 0);
        // A listening socket keeps the port in use even though OpenTcp sets SO_REUSEADDR.
        if (type == SOCK_STREAM) {
            ASSERT_EQ(::listen(taken.Get(), 1), 0);
        }
        ::getsockname(taken.Get(), reinterpret_cast<sockaddr*>(&at), &length);
        const int port = ntohs(at.sin_port);

        std::string error;
        EXPECT_FALSE(m_intake->Start({{transport, "127.0.0.1", port}}, error));
        EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
        EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
        // After the failure GetPort must give 0, its value for a transport that is not listening.
        EXPECT_EQ(m_intake->GetPort(transport), 0);
    }
}

}  // namespace
