// Zmodem throughput against lrzsz on a real pty, beside lrzsz itself on the same kind of
// line: 20 MB from sz received by this engine and by rz, 20 MB sent by this engine and by sz
// to rz, and, with line-speed emulation at 115200 bit/s, the share of the line's 11520 B/s
// this engine reaches. Then the automatic download of 100 MB through the built-in modem
// from sz on a loopback TCP listener, beside rz taking the same file from the same kind of
// listener. Figures only: nothing here fails on time.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/port_driver.h"
#include "comm/serial_port.h"
#include "comm/uart_chip.h"
#include "comm/uart_driver.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/line/hayes_modem.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "support/loopback_listener.h"
#include "support/scripted_line.h"
#include "xfer/serial_line.h"
#include "xfer/ymodem_protocol.h"
#include "xfer/zmodem_protocol.h"

namespace {

namespace fs = std::filesystem;
constexpr double kMb = 1024.0 * 1024.0;

struct Dirs {
  Dirs() {
    Root = fs::temp_directory_path() / ("vorl_zmodem_bench_" + std::to_string(std::random_device{}()));
    fs::remove_all(Root);
    fs::create_directories(Root / "up");
    fs::create_directories(Root / "down");
  }
  ~Dirs() { fs::remove_all(Root); }
  // Random bytes, or text (letters, digits, spaces and line ends: nothing to escape).
  void MakeFile(const std::string& name, std::size_t n, bool text = false) const {
    std::mt19937 rng(42);
    std::vector<char> b(n);
    for (auto& c : b) c = text ? "abcdefghij klmnopqrstuvwxyz 0123456789\n"[rng() % 39] : static_cast<char>(rng());
    std::ofstream(Root / "up" / name, std::ios::binary).write(b.data(), static_cast<std::streamsize>(n));
  }
  void ClearDown() const {
    fs::remove_all(Root / "down");
    fs::create_directories(Root / "down");
  }
  fs::path Root;
};

// This engine on COM1 with `command` on an exec pty; wall seconds taken, 0 on failure.
// `data_secs` receives the engine's own time for the file (first position to end of file),
// the figure its progress window divides by.
double RunEngine(const std::string& command, bool send, const std::string& mask, const Dirs& d, bool pacing,
                 double* data_secs = nullptr) {
  platform::HostClock::UseVirtual(false);
  comm::InitPortDriver();
  comm::InitUartDriver();
  comm::ResetComTables();
  double secs = 0;
  {
    testsupport::ScriptedPorts ports;
    platform::HostClock::UseVirtual(false);  // a real far side: host time
    std::string error;
    if (!ports.AttachKind(0, "exec", command, error)) {
      std::fprintf(stderr, "exec: %s\n", error.c_str());
      return 0;
    }
    platform::io::SetPacing(pacing);
    // VORL_BENCH_BYTE_PATH=1: the receive path byte by byte, for the figures beside it.
    platform::io::SetBlockPath(std::getenv("VORL_BENCH_BYTE_PATH") == nullptr);
    auto port = comm::SerialPort::InitDefault(0, 115200);
    if (!port) return 0;
    comm::SetFifo(port->BaseAddress(), true, 8);
    port->EnableHardwareFlow(1800, 200, comm::kHwRxRts | comm::kHwTxCts);
    port->SetDtr(true);
    xfer::SerialLine line(*port);
    auto z = xfer::ZmodemProtocol::Make(line);
    z->FinWait = 36;  // sz sometimes leaves out the closing "OO"
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    const auto waits0 = platform::IdleWaitCount();
    if (send) {
      z->SetFileMask((d.Root / "up" / mask).string());
      z->Transmit();
    } else {
      z->SetDestDir((d.Root / "down").string());
      z->Receive();
    }
    // Wall time of the whole run, as for lrzsz (start-up and the end exchange included).
    secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // This process's own CPU time: a figure that machine load moves less than wall time.
    std::printf(
        "  vorlink CPU %.2f s of %.2f s wall, %.2f s from the first position to the end of file, %llu idle waits\n",
        double(std::clock() - cpu_start) / CLOCKS_PER_SEC, secs, z->GetElapsedTicks() / 18.2065,
        static_cast<unsigned long long>(platform::IdleWaitCount() - waits0));
    if (data_secs) *data_secs = z->GetElapsedTicks() / 18.2065;
    if (CommError != 0) {
      std::fprintf(stderr, "transfer ended with %u\n", CommError);
      secs = 0;
    }
    platform::io::SetPacing(false);
    port.reset();
    comm::ClosePortsAtExit();
  }
  comm::ResetComTables();
  return secs;
}

// sz and rz joined by socat, each on its own pty (the same kind of line as above).
double RunLrzsz(const std::string& sender, const std::string& receiver) {
  const std::string cmd =
      "socat SYSTEM:'" + sender + "',pty,raw,echo=0 SYSTEM:'" + receiver + "',pty,raw,echo=0 >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  if (rc != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  // In pieces, so that comparing does not change the process's memory figures.
  std::vector<char> p(1 << 16), q(1 << 16);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return x.eof() && y.eof();
}

// True when the run left `received` in down/ equal to up/`sent`; down/ is emptied for the next run.
bool ReceivedWhole(const Dirs& d, const std::string& sent, const std::string& received) {
  const bool same = SameFile(d.Root / "up" / sent, d.Root / "down" / received);
  d.ClearDown();
  return same;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Rate(std::size_t bytes, double secs) { return secs > 0 ? bytes / kMb / secs : 0; }

// 20 MB by this engine (receiving from sz, or sending to rz) beside sz sending it to rz,
// three times each, taken in turns so that both see the same machine load; the medians
// are reported. Whole runs (wall time, start-up and end included) for both; for this engine
// also its time from the first position to the end of file, which leaves out the two
// pauses its receiver makes before each invitation.
void CompareWithLrzsz(benchmark::State& state, bool send) {
  const std::size_t n = 20u << 20;
  constexpr int kTurns = 3;
  Dirs d;
  d.MakeFile("twenty.bin", n);
  const std::string up = (d.Root / "up").string(), down = (d.Root / "down").string();
  const std::string sz = "cd " + up + " && exec sz -q twenty.bin", rz = "cd " + down + " && exec rz -q";
  for (auto _ : state) {
    std::vector<double> ours, ours_data, theirs;
    for (int turn = 0; turn < kTurns; ++turn) {
      double data = 0;
      double secs =
          send ? RunEngine(rz, true, "twenty.bin", d, false, &data) : RunEngine(sz, false, "", d, false, &data);
      if (!ReceivedWhole(d, "twenty.bin", send ? "twenty.bin" : "TWENTY.BIN")) secs = data = 0;
      double lr = RunLrzsz(sz, rz);
      if (!ReceivedWhole(d, "twenty.bin", "twenty.bin")) lr = 0;
      ours.push_back(secs);
      ours_data.push_back(data);
      theirs.push_back(lr);
    }
    const double ours_mb = Rate(n, Median(ours)), data_mb = Rate(n, Median(ours_data)),
                 theirs_mb = Rate(n, Median(theirs));
    state.counters["vorlink_MB_s"] = ours_mb;
    state.counters["vorlink_file_MB_s"] = data_mb;
    state.counters["lrzsz_MB_s"] = theirs_mb;
    state.counters["ratio"] = theirs_mb > 0 ? ours_mb / theirs_mb : 0;
    state.counters["file_ratio"] = theirs_mb > 0 ? data_mb / theirs_mb : 0;
    std::printf(
        "%s, medians of %d turns: vorlink %.2f MB/s whole run (%.2f MB/s during the file), lrzsz %.2f MB/s; "
        "ratio %.2f whole run, %.2f during the file\n",
        send ? "send 20 MB to rz" : "receive 20 MB from sz", kTurns, ours_mb, data_mb, theirs_mb,
        theirs_mb > 0 ? ours_mb / theirs_mb : 0, theirs_mb > 0 ? data_mb / theirs_mb : 0);
  }
}

void BM_ReceiveFromSz(benchmark::State& state) { CompareWithLrzsz(state, false); }
void BM_SendToRz(benchmark::State& state) { CompareWithLrzsz(state, true); }

void BM_PacedLineShare(benchmark::State& state) {
  const std::size_t n = 400u << 10;
  const bool text = state.range(0) != 0;
  Dirs d;
  d.MakeFile("paced.bin", n, text);
  for (auto _ : state) {
    const std::string up = (d.Root / "up").string();
    double data_secs = 0;
    double secs = RunEngine("cd " + up + " && exec sz -q paced.bin", false, "", d, true, &data_secs);
    if (!SameFile(d.Root / "up" / "paced.bin", d.Root / "down" / "PACED.BIN")) secs = data_secs = 0;
    const double bps = data_secs > 0 ? n / data_secs : 0;
    const double wall_bps = secs > 0 ? n / secs : 0;
    // What sz puts on the line for the file: each byte it escapes (seen from outside: DLE,
    // XON, XOFF, ZDLE and the three with the high bit) goes as two, and each 1024-byte
    // subpacket ends in about six bytes of frame end and CRC. The file's share of the line
    // can be no more than the file over that.
    std::ifstream f(d.Root / "up" / "paced.bin", std::ios::binary);
    std::size_t escaped = 0;
    for (char c; f.get(c);) {
      const auto b = static_cast<std::uint8_t>(c) & 0x7F;
      escaped += b == 0x10 || b == 0x11 || b == 0x13 || (b == 0x18 && static_cast<std::uint8_t>(c) == 0x18);
    }
    const double wire = static_cast<double>(n + escaped) + 6.0 * static_cast<double>((n + 1023) / 1024);
    const double line_bps = data_secs > 0 ? wire / data_secs : 0;
    state.counters["data_bytes_per_s"] = bps;
    state.counters["data_share_of_11520"] = bps / 11520.0;
    state.counters["line_share_of_11520"] = line_bps / 11520.0;
    state.counters["wall_share_of_11520"] = wall_bps / 11520.0;
    std::printf(
        "115200 bit/s paced line, 400 KB of %s from sz: during the file %.0f B/s = %.1f%% of 11520 B/s "
        "(the file can have at most %.1f%%: the line carries %.0f B/s = %.1f%% of its rate); "
        "whole run with start-up and end %.0f B/s = %.1f%%\n",
        text ? "text" : "random bytes", bps, bps / 115.20, 100.0 * static_cast<double>(n) / wire, line_bps,
        line_bps / 115.20, wall_bps, wall_bps / 115.20);
  }
}

// A loopback listener whose first connection is served by `argv` with the accepted socket
// as its standard input and output (a BBS running its transfer program on the call).
class ProgramOnListener {
 public:
  ProgramOnListener(const std::string& dir, std::vector<std::string> argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = listener_.fd();
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      const int conn = ::accept(fd, nullptr, nullptr);
      if (conn < 0) ::_exit(126);
      RunOn(conn, dir, argv);
    }
  }
  ~ProgramOnListener() { Wait(); }
  int port() const { return listener_.port(); }
  // Exit status of the program (waits for it).
  int Wait() {
    if (pid_ > 0) {
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }
  // In a child: the program on `fd`, in `dir`.
  [[noreturn]] static void RunOn(int fd, const std::string& dir, const std::vector<std::string>& argv) {
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }

 private:
  testsupport::Listener listener_;
  pid_t pid_ = -1;
  int status_ = -1;
};

double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory now, from /proc.
long RssKb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct Run {
  double Wall = 0, Cpu = 0, File = 0;  // cpu: this process's (ours) or lrzsz's pair
  long RssKb = 0;                      // resident at the end of the file (ours)
};

// The median of one figure over a benchmark's turns.
double MedianOf(const std::vector<Run>& runs, double Run::*figure) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*figure);
  return Median(std::move(v));
}

// The automatic download: the built-in modem on COM1 dials the listener where sz waits,
// the received ZRQINIT starts the receiver, which takes the file into `down`. With
// `ymodem_g`, sb waits there instead and the Ymodem-G receiver starts on CONNECT, as a
// user starts it from the menu once the BBS says it is sending.
Run RunModemDownload(const Dirs& d, const std::string& name, bool ymodem_g = false) {
  Run r;
  platform::HostClock::UseVirtual(false);
  comm::InitPortDriver();
  comm::InitUartDriver();
  comm::ResetComTables();
  {
    testsupport::ScriptedPorts ports;
    platform::HostClock::UseVirtual(false);
    ProgramOnListener sz((d.Root / "up").string(), {ymodem_g ? "sb" : "sz", "-q", name});
    const int port_no = sz.port();
    platform::io::AttachBackend(0, std::make_unique<platform::HayesModem>([port_no](const std::string&) {
                                  return std::optional<platform::DialTarget>(
                                      platform::DialTarget{"127.0.0.1", port_no, platform::io::Link::kRaw, {}});
                                }));
    platform::io::SetBlockPath(std::getenv("VORL_BENCH_BYTE_PATH") == nullptr);
    auto port = comm::SerialPort::InitDefault(0, 115200);
    if (!port) return r;
    comm::SetFifo(port->BaseAddress(), true, 8);
    port->EnableHardwareFlow(1800, 200, comm::kHwRxRts | comm::kHwTxCts);
    port->SetDtr(true);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds(RUSAGE_SELF);
    port->PutString("ATE0\rATDT1\r");
    // Ymodem-G starts once the call is up; the Zmodem receiver on the sender's invitation,
    // which is what the terminal watches for.
    if (ymodem_g)
      port->WaitForString("CONNECT", 182);
    else
      port->WaitForString(
          "\x18"
          "B00",
          182);
    if (CommError == 0) {
      xfer::SerialLine line(*port);
      std::unique_ptr<xfer::Protocol> e;
      if (ymodem_g) {
        e = xfer::YmodemProtocol::Create(line, true, true);
      } else {
        auto z = xfer::ZmodemProtocol::Make(line);
        z->FinWait = 36;
        z->SetSenderWaiting(true);
        e = std::move(z);
      }
      e->SetDestDir((d.Root / "down").string());
      e->Receive();
      if (CommError == 0) {
        r.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.Cpu = CpuSeconds(RUSAGE_SELF) - cpu_start;
        r.File = e->GetElapsedTicks() / 18.2065;
        r.RssKb = RssKb();
      } else {
        std::fprintf(stderr, "transfer ended with %u\n", CommError);
      }
    }
    port->PutString("+++");
    port.reset();
    comm::ClosePortsAtExit();
    sz.Wait();
  }
  comm::ResetComTables();
  return r;
}

// rz taking the same file from sz on the same kind of listener, on a socket of its own.
Run RunRzOverTcp(const Dirs& d, const std::string& name) {
  Run r;
  const double child_cpu = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  {
    ProgramOnListener sz((d.Root / "up").string(), {"sz", "-q", name});
    const pid_t rz = ::fork();
    if (rz == 0) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(sz.port()));
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(126);
      ProgramOnListener::RunOn(fd, (d.Root / "down").string(), {"rz", "-q"});
    }
    int status = -1;
    ::waitpid(rz, &status, 0);
    if (sz.Wait() != 0 || status != 0) return r;
  }
  r.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.Cpu = CpuSeconds(RUSAGE_CHILDREN) - child_cpu;  // sz's and rz's together
  return r;
}

// 100 MB of random data, three turns of each taken alternately; medians.
void BM_ModemDownloadBesideRz(benchmark::State& state) {
  const std::size_t n = 100u << 20;
  constexpr int kTurns = 3;
  Dirs d;
  d.MakeFile("hundred.bin", n);
  for (auto _ : state) {
    std::vector<Run> ours, theirs;
    const long rss_before = RssKb();
    for (int turn = 0; turn < kTurns; ++turn) {
      Run a = RunModemDownload(d, "hundred.bin");
      if (!ReceivedWhole(d, "hundred.bin", "HUNDRED.BIN")) a = Run{};
      Run b = RunRzOverTcp(d, "hundred.bin");
      if (!ReceivedWhole(d, "hundred.bin", "hundred.bin")) b = Run{};
      std::printf(
          "  turn %d: vorlink %.2f s wall, %.2f s CPU, %.2f s during the file, %ld KB resident at its end; "
          "sz to rz %.2f s wall, %.2f s CPU of both\n",
          turn + 1, a.Wall, a.Cpu, a.File, a.RssKb, b.Wall, b.Cpu);
      ours.push_back(a);
      theirs.push_back(b);
    }
    const double ours_mb = Rate(n, MedianOf(ours, &Run::Wall)), theirs_mb = Rate(n, MedianOf(theirs, &Run::Wall));
    const double mb = n / kMb;
    state.counters["vorlink_MB_s"] = ours_mb;
    state.counters["rz_MB_s"] = theirs_mb;
    state.counters["ratio"] = theirs_mb > 0 ? ours_mb / theirs_mb : 0;
    state.counters["vorlink_cpu_ms_per_MB"] = MedianOf(ours, &Run::Cpu) * 1000 / mb;
    std::printf(
        "modem download of 100 MB from sz over loopback TCP, medians of %d turns: vorlink %.2f MB/s whole run "
        "(%.2f MB/s during the file), %.1f ms CPU per MB; rz from sz %.2f MB/s; ratio %.2f; "
        "resident %ld KB before the turns, %ld KB after\n",
        kTurns, ours_mb, Rate(n, MedianOf(ours, &Run::File)), MedianOf(ours, &Run::Cpu) * 1000 / mb, theirs_mb,
        theirs_mb > 0 ? ours_mb / theirs_mb : 0, rss_before, RssKb());
  }
}

// Ymodem-G from sb beside the automatic Zmodem download from sz, both through the built-in
// modem from a loopback listener: the argument's MB of random data, three turns of each
// taken alternately; medians, and this process's CPU per MB. The receiver's fixed pause
// before its first 'G' weighs on a small file, so both the whole run and the time during
// the file are compared.
void BM_ModemYmodemGBesideZmodem(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) << 20;
  constexpr int kTurns = 3;
  Dirs d;
  d.MakeFile("sample.bin", n);
  for (auto _ : state) {
    std::vector<Run> zmodem, ymodem_g;
    for (int turn = 0; turn < kTurns; ++turn) {
      Run z = RunModemDownload(d, "sample.bin");
      if (!ReceivedWhole(d, "sample.bin", "SAMPLE.BIN")) z = Run{};
      Run g = RunModemDownload(d, "sample.bin", true);
      if (!ReceivedWhole(d, "sample.bin", "SAMPLE.BIN")) g = Run{};
      std::printf(
          "  turn %d: Zmodem %.2f s wall, %.2f s CPU, %.2f s during the file; Ymodem-G %.2f s wall, %.2f s CPU, %.2f s "
          "during the file\n",
          turn + 1, z.Wall, z.Cpu, z.File, g.Wall, g.Cpu, g.File);
      zmodem.push_back(z);
      ymodem_g.push_back(g);
    }
    const double mb = n / kMb;
    const double z_mb = Rate(n, MedianOf(zmodem, &Run::Wall)), g_mb = Rate(n, MedianOf(ymodem_g, &Run::Wall));
    state.counters["zmodem_MB_s"] = z_mb;
    state.counters["ymodem_g_MB_s"] = g_mb;
    state.counters["ratio"] = z_mb > 0 ? g_mb / z_mb : 0;
    const double zf_mb = Rate(n, MedianOf(zmodem, &Run::File)), gf_mb = Rate(n, MedianOf(ymodem_g, &Run::File));
    state.counters["file_ratio"] = zf_mb > 0 ? gf_mb / zf_mb : 0;
    std::printf(
        "modem downloads of %d MB over loopback TCP, medians of %d turns: Zmodem from sz %.2f MB/s whole run (%.2f "
        "during the file), %.1f ms CPU per MB; Ymodem-G from sb %.2f MB/s whole run (%.2f during the file), %.1f ms "
        "CPU per MB; Ymodem-G / Zmodem %.2f whole run, %.2f during the file\n",
        static_cast<int>(state.range(0)), kTurns, z_mb, zf_mb, MedianOf(zmodem, &Run::Cpu) * 1000 / mb, g_mb, gf_mb,
        MedianOf(ymodem_g, &Run::Cpu) * 1000 / mb, z_mb > 0 ? g_mb / z_mb : 0, zf_mb > 0 ? gf_mb / zf_mb : 0);
  }
}

BENCHMARK(BM_ReceiveFromSz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SendToRz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ModemDownloadBesideRz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ModemYmodemGBesideZmodem)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PacedLineShare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
