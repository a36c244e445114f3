#pragma once
// A JACK server of the test's own (the dummy driver: no sound card needed), with a keyboard port that
// plays into the host and a capture port that records what the host sends, through RtMidi's JACK API.
// The server's name is unique to the process, so tests running side by side do not meet.
#include <RtMidi.h>
#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zk::testing {

class JackServer {
 public:
  JackServer() {
    static std::atomic<int> counter{0};
    name_ = "zk-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    log_ = std::filesystem::temp_directory_path() / (name_ + ".log");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // Synchronous, with a long client timeout: on a busy machine each cycle waits for a slow client,
    // which is neither thrown out nor overtaken by the next cycle (an overtaken client's port buffer
    // is read again or not at all: messages come twice or are lost).
    std::vector<std::string> args = {"jackd", "-n",    name_, "--no-realtime", "-S", "-t",  "30000",
                                     "-d",    "dummy", "-r",  "48000",         "-p", "1024"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "jackd", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
      pid_ = -1;
      error_ = "jackd could not be started (" + std::to_string(rc) + "): install it with scripts/install-deps";
      return;
    }
    // Ready once a client can join it (bounded: ten seconds).
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      jack_status_t status;
      if (jack_client_t* c = jack_client_open("zk-probe", JackNoStartServer, &status)) {
        jack_client_close(c);
        ready_ = true;
        return;
      }
      int wstatus = 0;
      if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "the JACK server did not come up; its log: " + log_.string();
  }
  ~JackServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int wstatus = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (::waitpid(pid_, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &wstatus, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ::unsetenv("JACK_DEFAULT_SERVER");
    std::error_code ec;
    if (ready_) std::filesystem::remove(log_, ec);
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }

 private:
  std::string name_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string error_;
};

// Waits (at most ms) until the port `name` ("client:port") has a connection in the graph the server
// runs: a connection takes effect with a later process cycle, and what crosses it before is lost.
inline bool waitConnected(const std::string& name, int ms, const std::function<void()>& turn = {}) {
  jack_status_t status;
  jack_client_t* client = jack_client_open("zk-watch", JackNoStartServer, &status);
  if (!client) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool connected = false;
  while (true) {
    const jack_port_t* port = jack_port_by_name(client, name.c_str());
    connected = port && jack_port_connected(port) > 0;
    if (connected || std::chrono::steady_clock::now() > until) break;
    if (turn) turn();
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  jack_client_close(client);
  return connected;
}

// A keyboard: a port of its own that the host's MIDI input reads.
class JackKeyboard {
 public:
  explicit JackKeyboard(const std::string& client = "zk-keyboard") : out_(RtMidi::UNIX_JACK, client) {
    out_.openVirtualPort("keys");
    port_ = client + ":keys";
    listed_ = "JACK: " + port_;
  }
  // The name the host's input list shows.
  const std::string& listedName() const { return listed_; }
  // Waits (at most ms) until a port listens: keys played before are lost.
  bool waitHeard(int ms, const std::function<void()>& turn = {}) { return waitConnected(port_, ms, turn); }
  void send(std::vector<unsigned char> bytes) { out_.sendMessage(&bytes); }
  void close() { out_.closePort(); }
  // The same port again, as a keyboard plugged back in.
  void reopen() { out_.openVirtualPort("keys"); }

 private:
  RtMidiOut out_;
  std::string port_;
  std::string listed_;
};

// Records every message that reaches its port.
class JackCapture {
 public:
  explicit JackCapture(const std::string& client = "zk-capture") : in_(RtMidi::UNIX_JACK, client) {
    in_.setCallback(&JackCapture::onMessage, this);
    port_ = client + ":in";
    listed_ = "JACK: " + port_;
    armed_.store(true, std::memory_order_release);
    in_.openVirtualPort("in");
  }
  // The port closes before the list and its lock go: the library's thread may be in onMessage.
  ~JackCapture() {
    in_.closePort();
    in_.cancelCallback();
    std::lock_guard lock(mutex_);  // waits for a call that was under way
  }
  const std::string& listedName() const { return listed_; }
  std::vector<std::vector<unsigned char>> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Has the host open its output into this port: `send` plays a packed short message on it (the
  // first one opens the port and may be lost). Waits (at most ms each) until the connection
  // carries, then forgets what arrived.
  bool waitOpened(const std::function<void(std::uint32_t)>& send, int ms, const std::function<void()>& turn = {}) {
    send(0x007BBF);  // all notes off, channel 16
    if (!waitConnected(port_, ms, turn)) return false;
    send(0x007BBE);  // channel 15: arrives after the first, if that one arrives at all
    const std::vector<unsigned char> last = {0xBE, 0x7B, 0x00};
    if (!waitFor([&](const auto& got) { return std::find(got.begin(), got.end(), last) != got.end(); }, ms, turn))
      return false;
    std::lock_guard lock(mutex_);
    messages_.clear();
    return true;
  }
  // Waits (at most ms) until done(messages) holds.
  bool waitFor(const std::function<bool(const std::vector<std::vector<unsigned char>>&)>& done, int ms,
               const std::function<void()>& turn = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      if (done(messages())) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      if (turn) turn();
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  static void onMessage(double, std::vector<unsigned char>* m, void* self) {
    auto* c = static_cast<JackCapture*>(self);
    if (!c->armed_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(c->mutex_);
    c->messages_.push_back(*m);
  }
  RtMidiIn in_;
  std::string port_;
  std::string listed_;
  std::mutex mutex_;
  std::vector<std::vector<unsigned char>> messages_;
  // Set once the capture is whole: the library's thread may call before the constructor ends.
  std::atomic<bool> armed_{false};
};

}  // namespace zk::testing
