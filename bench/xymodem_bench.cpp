// Ymodem-G and Xmodem throughput on an exec pty line, beside lrzsz moving the same file
// between its own programs over a pty pair (socat). Figures only: nothing fails on time.
//   Ymodem-G, 20 MB: our receiver fed by `sb` (which streams when asked with 'G'); our
//   sender into a scripted streaming receiver (lrzsz's rb has no streaming mode); lrzsz
//   sb -> rb (plain Ymodem, the only batch mode rb has) for reference.
//   Xmodem, 1 MB: our receiver fed by `sx`, our sender into `rx`, and sx -> rx.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/peer_line.h"
#include "xfer/ymodem_protocol.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBig = 20u << 20;
constexpr std::size_t kOne = 1u << 20;

// A scratch directory with the two random files, kept for the whole run.
const fs::path& Work() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "vorl-xymodem-bench";
    fs::remove_all(d);
    fs::create_directories(d / "dl");
    std::mt19937 gen(42);
    for (auto [name, size] : {std::pair{"big.bin", kBig}, std::pair{"one.bin", kOne}}) {
      std::ofstream out(d / name, std::ios::binary);
      std::string block(65536, '\0');
      for (std::size_t done = 0; done < size; done += block.size()) {
        for (char& c : block) c = static_cast<char>(gen());
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
      }
    }
    fs::current_path(d);
    return d;
  }();
  return dir;
}

// cpu: this process's CPU seconds for the run, or negative where this process is not the
// one moving the file (lrzsz's pair).
void Report(benchmark::State& state, const char* what, double seconds, std::size_t bytes, bool ok, double cpu = -1) {
  state.SetIterationTime(seconds);
  const double mb = bytes / 1048576.0;
  state.counters["MB_per_s"] = ok ? mb / seconds : 0;
  state.counters["ok"] = ok;
  if (cpu >= 0) state.counters["cpu_ms_per_MB"] = cpu * 1000 / mb;
  std::printf("  %-38s %7.2f MB/s  %6.2f s", what, mb / seconds, seconds);
  if (cpu >= 0) std::printf("  %6.1f ms CPU per MB", cpu * 1000 / mb);
  std::printf("  %s\n", ok ? "ok" : "FAILED");
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bool SameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Outcome {
  double Seconds, Cpu;
  std::uint16_t Err;
};

// Runs one engine against `command`.
Outcome RunEngine(const std::string& command, bool send, bool ymodem, bool streaming, const std::string& file) {
  zpeer::PeerLine peer(command);
  if (!peer.ok()) return {1, 0, 1};
  std::unique_ptr<xfer::Protocol> e;
  if (ymodem)
    e = xfer::YmodemProtocol::Create(peer.line(), true, streaming);
  else
    e = xfer::XmodemProtocol::Create(peer.line(), false, false);
  if (send) {
    e->SetFileMask(file);
  } else {
    e->SetDestDir("dl");
    if (!ymodem) e->SetReceiveName("X.BIN");
  }
  peer.Limit(900000);
  CommError = 0;
  auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = CpuSeconds();
  if (send)
    e->Transmit();
  else
    e->Receive();
  const Outcome o{Seconds(t0), CpuSeconds() - cpu0, CommError};
  peer.WaitForExit(20000);
  return o;
}

// lrzsz's sender and receiver joined by a pty pair.
double RunLrzszPair(const std::string& sender, const std::string& receiver) {
  std::ofstream("recv.sh") << "#!/bin/sh\ncd dl && exec " << receiver << "\n";
  fs::permissions("recv.sh", fs::perms::owner_all);
  std::string cmd = "socat EXEC:\"" + sender + "\",pty,raw,echo=0 EXEC:./recv.sh,pty,raw,echo=0 2>/dev/null";
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  (void)rc;
  return Seconds(t0);
}

void BM_YmodemG_Receive20MB_FromSb(benchmark::State& state) {
  Work();
  for (auto _ : state) {
    fs::remove_all("dl");
    fs::create_directories("dl");
    const Outcome o = RunEngine("sb -q big.bin", false, true, true, "");
    Report(state, "Ymodem-G receive 20 MB from sb", o.Seconds, kBig, o.Err == 0 && SameFile("dl/BIG.BIN", "big.bin"),
           o.Cpu);
  }
}

// A local telnet BBS for one call: a listener on a free loopback port runs inetutils telnetd
// with a script in place of login, and the script runs `far` on the pty telnetd gives it.
// Returns the port, 0 when it did not start.
int StartTelnetBbs(const std::string& far) {
  std::ofstream("bbs.sh") << "#!/bin/sh\ncd " << Work().string() << " || exit 1\nstty raw -echo 2>/dev/null\nexec "
                          << far << "\n";
  fs::permissions("bbs.sh", fs::perms::owner_all);
  fs::remove("bbs.port");
  std::ofstream("bbs.py") << "import os, socket, subprocess\n"
                             "srv = socket.socket()\n"
                             "srv.bind(('127.0.0.1', 0))\n"
                             "srv.listen(1)\n"
                             "open('bbs.port.tmp', 'w').write(str(srv.getsockname()[1]))\n"
                             "os.rename('bbs.port.tmp', 'bbs.port')\n"
                             "srv.settimeout(30)\n"
                             "conn, _ = srv.accept()\n"
                             "subprocess.Popen(['/usr/sbin/telnetd', '-h', '-E', os.path.abspath('bbs.sh')],\n"
                             "                 stdin=conn, stdout=conn, stderr=subprocess.DEVNULL)\n";
  if (std::system("python3 bbs.py &") != 0) return 0;
  for (int i = 0; i < 200 && !fs::exists("bbs.port"); ++i) platform::SleepMs(10);
  std::ifstream in("bbs.port");
  int port = 0;
  in >> port;
  return port;
}

// Ymodem-G download as a user has it from a BBS: sb behind telnetd, reached by the built-in
// modem's telnet call.
void BM_YmodemG_Receive20MB_ViaModemTelnet(benchmark::State& state) {
  Work();
  for (auto _ : state) {
    fs::remove_all("dl");
    fs::create_directories("dl");
    const int port = StartTelnetBbs("sb -q big.bin");
    if (port == 0) {
      state.SkipWithError("no telnet BBS (python3, /usr/sbin/telnetd)");
      return;
    }
    zpeer::PeerLine peer(zpeer::PeerLine::Dial{
        "com1 = modem\nnumber 5550000 = 127.0.0.1:" + std::to_string(port) + " telnet\n", "5550000"});
    if (!peer.ok()) {
      state.SkipWithError("no call");
      return;
    }
    auto e = xfer::YmodemProtocol::Create(peer.line(), true, true);
    e->SetDestDir("dl");
    peer.Limit(900000);
    CommError = 0;
    auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    e->Receive();
    double s = Seconds(t0);
    const std::uint16_t err = CommError;
    Report(state, "Ymodem-G receive 20 MB, modem+telnet", s, kBig, err == 0 && SameFile("dl/BIG.BIN", "big.bin"),
           CpuSeconds() - cpu0);
    if (err != 0) std::printf("  (ended with %u)\n", err);
  }
}

void BM_YmodemG_Send20MB_ToStreamingSink(benchmark::State& state) {
  Work();
  // Header block (133) + 20480 blocks of 1029 + EOT, then the closing header (133).
  const std::size_t data = 133 + 20480 * 1029 + 1;
  std::string sink = "printf GG; head -c " + std::to_string(data) +
                     " > /dev/null; printf '\\006G'; head -c 133 > /dev/null; printf '\\006'";
  for (auto _ : state) {
    const Outcome o = RunEngine(sink, true, true, true, "big.bin");
    Report(state, "Ymodem-G send 20 MB", o.Seconds, kBig, o.Err == 0, o.Cpu);
  }
}

void BM_Lrzsz_SbToRb20MB(benchmark::State& state) {
  Work();
  for (auto _ : state) {
    fs::remove_all("dl");
    fs::create_directories("dl");
    double s = RunLrzszPair("sb -q big.bin", "rb -q");
    Report(state, "lrzsz sb -> rb 20 MB (Ymodem)", s, kBig, SameFile("dl/big.bin", "big.bin"));
  }
}

void BM_Xmodem_Receive1MB_FromSx(benchmark::State& state) {
  Work();
  for (auto _ : state) {
    fs::remove_all("dl");
    fs::create_directories("dl");
    const Outcome o = RunEngine("sx -q one.bin", false, false, false, "");
    Report(state, "Xmodem receive 1 MB from sx", o.Seconds, kOne, o.Err == 0 && SameFile("dl/X.BIN", "one.bin"), o.Cpu);
  }
}

void BM_Xmodem_Send1MB_ToRx(benchmark::State& state) {
  Work();
  for (auto _ : state) {
    fs::remove_all("dl");
    fs::create_directories("dl");
    // rx behind socat: on its own pty its closing flush can drop the last ACK.
    const Outcome o = RunEngine("socat - SYSTEM:'rx -q -c dl/got.bin'", true, false, false, "one.bin");
    Report(state, "Xmodem send 1 MB to rx", o.Seconds, kOne, o.Err == 0 && SameFile("dl/got.bin", "one.bin"), o.Cpu);
  }
}

void BM_Lrzsz_SxToRx1MB(benchmark::State& state) {
  Work();
  for (auto _ : state) {
    fs::remove_all("dl");
    fs::create_directories("dl");
    double s = RunLrzszPair("sx -q one.bin", "rx -q -c one.x");
    Report(state, "lrzsz sx -> rx 1 MB", s, kOne, SameFile("dl/one.x", "one.bin"));
  }
}

BENCHMARK(BM_YmodemG_Receive20MB_FromSb)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_YmodemG_Receive20MB_ViaModemTelnet)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_YmodemG_Send20MB_ToStreamingSink)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Lrzsz_SbToRb20MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Xmodem_Receive1MB_FromSx)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Xmodem_Send1MB_ToRx)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Lrzsz_SxToRx1MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
