// Kills speech-dispatcher under the system voice, over and over, at every kind
// of moment: while a connection is being made, while a text is handed over,
// while a stop is sent, while the heartbeat asks, and at any time while keys
// are echoed. The client is the program's own SpeechdVoice; the server a
// private one (scripts/speechd-server.sh; several in turn, since one takes
// seconds to start again), reached through a relay that
// passes every byte on unchanged, kills the server with SIGKILL just after the
// chosen request has gone to it, and tells which request was in flight.
//
// Built with the sanitizers (tests/system_asan.cmake), where a crash ends the
// run with the sanitizer's report. Prints the kills per moment, the hangs and
// the broken promises (an accepted utterance that did not end exactly once, a
// loss not noticed); exits 1 on any.
//
//   speechd_kill_loop [--rounds N] [--seed S] [--only connect|speak|stop|heartbeat|any]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/speech_log.h"
#include "platform/speechd/speechd_voice.h"
#include "threaded_test_pump.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Moment { Connect, Speak, Stop, Heartbeat, Any };
const char* MomentName(Moment m) {
    switch (m) {
        case Moment::Connect: return "connect";
        case Moment::Speak: return "speak";
        case Moment::Stop: return "stop";
        case Moment::Heartbeat: return "heartbeat";
        case Moment::Any: return "any time while typing";
    }
    return "?";
}

// Which kind of call a request line of the client belongs to. Data lines
// between SPEAK and the lone dot are the text itself.
std::optional<Moment> Classify(std::string line, bool inText) {
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (inText) return Moment::Speak;
    if (starts("SET SELF CLIENT_NAME") || starts("HISTORY GET CLIENT_ID") || starts("SET SELF NOTIFICATION"))
        return Moment::Connect;
    if (starts("SET SELF PRIORITY") || starts("SPEAK") || starts("SET SELF SSML_MODE")) return Moment::Speak;
    if (starts("CANCEL SELF")) return Moment::Stop;
    if (starts("GET VOLUME")) return Moment::Heartbeat;
    return std::nullopt;
}

// The request's name without its values: "SET SELF NOTIFICATION begin", "GET volume".
std::string FirstWords(const std::string& line) {
    std::string words;
    size_t count = 0, at = 0;
    const size_t wanted = line.rfind("SET SELF NOTIFICATION", 0) == 0 ? 4 : 3;
    while (at < line.size() && count < wanted) {
        const size_t end = std::min(line.find(' ', at), line.size());
        const std::string word = line.substr(at, end - at);
        if (word.empty() || word[0] == '"') break;
        words += (words.empty() ? "" : " ") + word;
        ++count;
        at = end + 1;
    }
    return words;
}

// A private server, started and restarted by the script, in the background.
class Server {
public:
    Server() {
        char path[] = "/tmp/tav-kl-XXXXXX";
        if (::mkdtemp(path)) dir_ = path;
    }
    ~Server() {
        Stop();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    void Stop() {
        if (worker_.joinable()) worker_.join();
        if (!stopped_) Script("stop");
        stopped_ = true;
    }
    void StartInBackground() {
        worker_ = std::thread([this] { ok_ = Script("start", &socket_) && !socket_.empty(); ready_ = true; });
    }
    // After a kill: the script ends what is left of it and starts it again.
    void RestartInBackground() {
        if (worker_.joinable()) worker_.join();
        ready_ = false;
        worker_ = std::thread([this] { ok_ = Script("restart-server"); ready_ = true; });
    }
    // Waits for the start under way; true when the server runs.
    bool AwaitReady() {
        if (worker_.joinable()) worker_.join();
        return ready_ && ok_;
    }
    pid_t Pid() const {
        std::ifstream in(dir_ + "/speechd.pgid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
    void Kill() {
        if (const pid_t pid = Pid(); pid > 1) ::kill(pid, SIGKILL);
    }
    const std::string& Dir() const { return dir_; }
    const std::string& Socket() const { return socket_; }

private:
    bool Script(const char* command, std::string* printed = nullptr) {
        if (dir_.empty()) return false;
        const std::string line = "TAV_SPEECHD_DIR='" + dir_ + "' bash '" TAV_SOURCE_DIR
                                 "/scripts/speechd-server.sh' " + command + " 2>>'" + dir_ + "/script.log'";
        std::FILE* out = ::popen(line.c_str(), "r");
        if (!out) return false;
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
        if (::pclose(out) != 0) return false;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (printed) *printed = text;
        return true;
    }

    std::string dir_;
    std::string socket_;
    std::thread worker_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> ok_{false};
    bool stopped_ = false;
};

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Passes bytes both ways between the voice and the server, one pair of
// sockets per connection; kills the server when the armed request has gone
// to it (after a random pause of up to 1.5 ms, so that the death falls
// before, during or after the answer).
class Relay {
public:
    Relay(std::string path, unsigned seed) : path_(std::move(path)), random_(seed) {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        ::unlink(path_.c_str());
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 16) != 0) {
            std::perror("relay");
            std::exit(2);
        }
        if (::pipe2(wake_, O_CLOEXEC) != 0) std::exit(2);
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay() {
        stop_ = true;
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (auto& pair : pairs_) Close(pair);
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(path_.c_str());
    }

    // New connections go to this server, and kills hit it.
    void Use(Server* server) {
        std::lock_guard lock(mutex_);
        server_ = server;
    }

    // The next kill: on the skip+1-th request of this kind.
    void Arm(Moment moment, int skip) {
        std::lock_guard lock(mutex_);
        armed_ = moment;
        skip_ = skip;
        killed_.clear();
    }
    // A new round: nothing armed, nothing killed yet.
    void Reset() {
        std::lock_guard lock(mutex_);
        armed_.reset();
        killed_.clear();
    }

    // Kills now (a timer's kill, or the armed request never came) and names
    // the request then in flight, if any.
    std::string KillNow() {
        std::lock_guard lock(mutex_);
        armed_.reset();
        if (!killed_.empty()) return killed_;
        server_->Kill();
        killed_ = inFlight_.empty() ? std::string("between calls") : "in flight: " + inFlight_;
        return killed_;
    }

    // What the armed kill hit; empty while it has not come.
    std::string Killed() {
        std::lock_guard lock(mutex_);
        return killed_;
    }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        std::string clientLine;   // a request line being received
        std::string serverLine;
        bool inText = false;      // between SPEAK's answer and the lone dot
    };

    static void Close(Pair& pair) {
        if (pair.client >= 0) ::close(pair.client);
        if (pair.server >= 0) ::close(pair.server);
        pair.client = pair.server = -1;
    }

    void Accept() {
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        {
            std::lock_guard lock(mutex_);
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", server_->Socket().c_str());
        }
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // No server: the voice sees its connection closed at once.
            if (server >= 0) ::close(server);
            ::close(client);
            return;
        }
        Pair pair;
        pair.client = client;
        pair.server = server;
        pairs_.push_back(std::move(pair));
    }

    // Bytes from the voice: passed on, and each whole request line looked at.
    bool FromClient(Pair& pair) {
        char buffer[4096];
        const ssize_t got = ::recv(pair.client, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        if (!SendAll(pair.server, buffer, static_cast<size_t>(got))) return false;
        for (ssize_t i = 0; i < got; ++i) {
            pair.clientLine += buffer[i];
            if (buffer[i] != '\n') continue;
            std::string line = pair.clientLine;
            pair.clientLine.clear();
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            const bool dot = pair.inText && line == ".";
            const auto kind = Classify(line, pair.inText);
            if (!pair.inText || dot) {
                std::lock_guard lock(mutex_);
                inFlight_ = FirstWords(dot ? "end of text" : line);
            }
            if (dot) pair.inText = false;
            if (kind) Request(pair, *kind, dot ? "end of text" : pair.inText ? "text" : FirstWords(line));
        }
        return true;
    }

    void Request(Pair& pair, Moment kind, const std::string& what) {
        std::lock_guard lock(mutex_);
        if (!armed_ || *armed_ != kind) return;
        if (skip_-- > 0) return;
        armed_.reset();
        // Mostly within the answer's time, sometimes well after it.
        const int most = std::uniform_int_distribution<int>(0, 1)(random_) ? 100 : 1500;
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, most)(random_)));
        server_->Kill();
        // Whether its answer was out before the server died.
        std::this_thread::sleep_for(2ms);
        char c;
        const bool answered = ::recv(pair.server, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
        killed_ = what + (answered ? ", answer out" : ", no answer");
    }

    // Bytes from the server: passed on; a final answer line ends the request.
    bool FromServer(Pair& pair) {
        char buffer[4096];
        const ssize_t got = ::recv(pair.server, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        for (ssize_t i = 0; i < got; ++i) {
            pair.serverLine += buffer[i];
            if (buffer[i] != '\n') continue;
            const std::string& line = pair.serverLine;
            if (line.size() >= 4 && line[3] == ' ' && line[0] != '7') {
                std::lock_guard lock(mutex_);
                if ((inFlight_ == "SPEAK" || inFlight_ == "speak") && line.rfind("230", 0) == 0) pair.inText = true;
                inFlight_.clear();
            }
            pair.serverLine.clear();
        }
        return SendAll(pair.client, buffer, static_cast<size_t>(got));
    }

    void Run() {
        while (!stop_) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const auto& pair : pairs_) {
                watched.push_back({pair.client, POLLIN, 0});
                watched.push_back({pair.server, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents) return;
            if (watched[1].revents) Accept();
            for (size_t i = 0; i < pairs_.size() && 2 + 2 * i + 1 < watched.size(); ++i) {
                Pair& pair = pairs_[i];
                bool open = true;
                if (watched[2 + 2 * i].revents) open = FromClient(pair);
                if (open && watched[3 + 2 * i].revents) open = FromServer(pair);
                if (!open) Close(pair);
            }
            std::erase_if(pairs_, [](const Pair& p) { return p.client < 0; });
        }
    }

    Server* server_ = nullptr;  // under the mutex
    std::string path_;
    std::mt19937 random_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Pair> pairs_;  // relay thread only

    std::mutex mutex_;
    std::optional<Moment> armed_;
    int skip_ = 0;
    std::string killed_;
    std::string inFlight_;  // the request sent and not yet answered
};

// The speech output's side: counts what began and ended.
struct Recorder : tav::SystemVoiceEvents {
    void StartStream() override { ++starts; }
    void EndStream() override { ++ends; }
    int starts = 0;
    int ends = 0;
};

struct Figures {
    int kills = 0;
    std::map<std::string, int> moments;  // kind of call: what was in flight
    std::map<std::string, int> kinds;
    int hangs = 0;      // a loss not noticed, or utterances left without their end
    int doubleEnds = 0; // an utterance ended twice
    int connectFailures = 0;
    std::vector<std::string> problems;
};

const char kLong[] =
    "Myslete si cislo od jedne do sta a ja je budu hadat. Odpovidejte a pro ano, p pro vice a u pro mene.";

}  // namespace

int main(int argc, char** argv) {
    int rounds = 200;
    std::optional<Moment> only;
    unsigned seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--only") == 0) {
            for (Moment m : {Moment::Connect, Moment::Speak, Moment::Stop, Moment::Heartbeat, Moment::Any})
                if (std::string(MomentName(m)).rfind(argv[i + 1], 0) == 0) only = m;
        }
    }
    const auto began = Clock::now();
    std::printf("speechd kill loop: %d rounds, seed %u\n", rounds, seed);
    std::fflush(stdout);

    // Servers in turn: each has seconds to start again before its next round.
    std::vector<std::unique_ptr<Server>> servers;
    for (int i = 0; i < 8; ++i) {
        servers.push_back(std::make_unique<Server>());
        servers.back()->StartInBackground();
    }
    for (auto& server : servers) {
        if (!server->AwaitReady()) {
            std::fprintf(stderr, "a private speech-dispatcher did not start; see %s\n", server->Dir().c_str());
            return 2;
        }
    }
    Relay relay(servers[0]->Dir() + "/relay.sock", seed);
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + servers[0]->Dir() + "/relay.sock").c_str(), 1);

    std::mt19937 random(seed + 1);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    tavtest::ThreadedTestPump pump;
    Recorder events;
    int accepted = 0;
    int problemsTold = 0;
    std::unique_ptr<tav::SpeechdVoice> voice;
    auto freshVoice = [&] {
        voice.reset();
        // The old voice's ends can no longer come: the counts start again.
        pump.RunUntil([] { return false; }, 50ms);
        events = Recorder{};
        accepted = 0;
        voice = std::make_unique<tav::SpeechdVoice>(pump, nullptr, false);
        voice->SetErrorHandler([&](tav::SystemVoiceProblem, const std::string&) { ++problemsTold; });
    };
    auto speak = [&](const std::string& text, int flags) {
        try {
            voice->Speak(text, flags);
            if (!(flags & tav::kSpeakPurgeBeforeSpeak) || !text.empty()) ++accepted;
            return true;
        } catch (const tav::SystemVoiceFailure&) {
            return false;
        }
    };

    Figures figures;
    const Moment order[] = {Moment::Connect, Moment::Speak, Moment::Stop, Moment::Heartbeat, Moment::Any};
    for (int round = 0; round < rounds; ++round) {
        if (!voice || round % 10 == 0) freshVoice();
        const Moment moment = only ? *only : order[round % 5];
        std::string hit;
        Server& server = *servers[static_cast<size_t>(round) % servers.size()];
        if (!server.AwaitReady()) {
            figures.problems.push_back("a server did not start again; see " + server.Dir());
            break;
        }
        relay.Reset();
        relay.Use(&server);

        if (moment == Moment::Connect) {
            relay.Arm(Moment::Connect, pick(0, 4));
            try {
                voice->Connect(&events);
            } catch (const tav::SystemVoiceFailure&) {
            }
        } else {
            bool connected = false;
            for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
                try {
                    voice->Connect(&events);
                    connected = true;
                } catch (const tav::SystemVoiceFailure&) {
                    std::this_thread::sleep_for(20ms);
                }
            }
            if (!connected) {
                ++figures.connectFailures;
                figures.problems.push_back("round " + std::to_string(round) + ": no connection to a running server");
                server.Kill();
                server.RestartInBackground();
                continue;
            }
            if (moment == Moment::Speak) {
                relay.Arm(Moment::Speak, pick(0, 20));
                for (int i = 0; i < 8; ++i)
                    if (!speak(i % 2 ? "<speak>a</speak>" : "slovo", tav::kSpeakAsync | (i % 2 ? tav::kSpeakIsXml : 0)))
                        break;
            } else if (moment == Moment::Stop) {
                relay.Arm(Moment::Stop, pick(0, 3));
                for (int i = 0; i < 4; ++i) {
                    if (!speak(kLong, tav::kSpeakAsync)) break;
                    pump.ProcessPending();
                    if (!speak("", tav::kSpeakPurgeBeforeSpeak)) break;
                }
            } else if (moment == Moment::Heartbeat) {
                relay.Arm(Moment::Heartbeat, 0);
                if (speak(kLong, tav::kSpeakAsync)) pump.RunUntil([&] { return !relay.Killed().empty(); }, 3s);
            } else {
                // Keys echoed every 5 ms, each one stopping the one before;
                // the server dies at a random time among them, killed from
                // a thread of its own.
                const auto delay = std::chrono::microseconds(pick(0, 200000));
                std::thread killer([&relay, delay] {
                    std::this_thread::sleep_for(delay);
                    relay.KillNow();
                });
                for (int i = 0; i < 100 && relay.Killed().empty(); ++i) {
                    if (!speak("", tav::kSpeakPurgeBeforeSpeak)) break;
                    if (!speak("<speak>k</speak>", tav::kSpeakAsync | tav::kSpeakIsXml)) break;
                    pump.RunUntil([] { return false; }, 5ms);
                }
                killer.join();
            }
        }
        if (hit.empty()) hit = relay.Killed();
        // The armed request never came (the calls failed first): killed now.
        if (hit.empty()) hit = "not armed; " + relay.KillNow();
        ++figures.kills;
        std::printf("round %d: %s: %s\n", round, MomentName(moment), hit.c_str());
        std::fflush(stdout);
        ++figures.kinds[MomentName(moment)];
        ++figures.moments[std::string(MomentName(moment)) + ": " + hit];

        // The loss is noticed and every accepted utterance ends, within bounds
        // that only a hang exceeds.
        const bool settled = pump.RunUntil(
            [&] { return !voice->Connected() && events.ends >= accepted; }, 5s);
        pump.RunUntil([] { return false; }, 20ms);
        if (!settled) {
            ++figures.hangs;
            figures.problems.push_back("round " + std::to_string(round) + " (" + MomentName(moment) + ", " + hit +
                                       "): connected " + std::to_string(voice->Connected()) + ", accepted " +
                                       std::to_string(accepted) + ", ended " + std::to_string(events.ends));
        } else if (events.ends != accepted) {
            ++figures.doubleEnds;
            figures.problems.push_back("round " + std::to_string(round) + ": accepted " + std::to_string(accepted) +
                                       ", ended " + std::to_string(events.ends));
        }
        server.RestartInBackground();
    }
    voice.reset();
    pump.RunUntil([] { return false; }, 50ms);
    {
        std::vector<std::thread> stops;
        for (auto& server : servers) stops.emplace_back([&server] { server->Stop(); });
        for (auto& stop : stops) stop.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

    std::printf("kills: %d in %.0f s with 8 servers started and stopped (errors told to the user: %d)\n",
                figures.kills, seconds, problemsTold);
    for (const auto& [kind, count] : figures.kinds) std::printf("  %-22s %d\n", kind.c_str(), count);
    std::printf("moments covered: %zu\n", figures.moments.size());
    for (const auto& [moment, count] : figures.moments) std::printf("  %4d  %s\n", count, moment.c_str());
    std::printf("crashes: 0 (the sanitizers end the run at the first)\n");
    std::printf("hangs: %d, utterances not ended exactly once: %d, no connection to a running server: %d\n",
                figures.hangs, figures.doubleEnds, figures.connectFailures);
    for (const auto& problem : figures.problems) std::printf("  %s\n", problem.c_str());
    const bool allRounds = figures.kills == rounds;
    if (!allRounds) std::printf("only %d of %d rounds ran\n", figures.kills, rounds);
    return figures.hangs + figures.doubleEnds + figures.connectFailures > 0 || !allRounds ? 1 : 0;
}
