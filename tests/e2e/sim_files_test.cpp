// The simulator's files against another local user: the state file's
// temporary file, the box folder (in XDG_RUNTIME_DIR and its /tmp
// fallback), and processes that cannot be dumped. Each test plants what an
// attacker would and shows that it does not work; the state file's write
// rate is checked here too.

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/sim_link.h"
#include "e2e/sim_process.h"
#include "protocol/command.h"
#include "protocol/upload_plan.h"
#include "sim/model/sha256.h"
#include "tests/common/upload_chunks.h"

extern char** environ;

namespace qx740::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

// Sends a file with the command routines; true when every step passed.
bool Upload(const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto size = static_cast<int32_t>(bytes.size());
  if (cmd_upload_start(0, name, size,
                       static_cast<int32_t>(FileByteSum(bytes.data(), bytes.size()))) != 0) {
    return false;
  }
  for (const UploadChunk& chunk : UploadChunks(size)) {
    if (cmd_upload_tran(0, chunk.addr, bytes.data() + chunk.addr, chunk.size) != 0) return false;
  }
  return cmd_upload_crc(0) == 0;
}

TEST(SimFiles, APlantedTemporaryNameNeverRedirectsTheStateFile) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  // Another user's file that the old predictable name "<state>.tmp.<pid>"
  // led to through a symbolic link: it was truncated and overwritten with
  // the state, passwords included.
  const std::string victim = sim.RuntimeDir() + "/victim.txt";
  std::ofstream(victim) << "precious";
  const std::string planted = sim.StateFile() + ".tmp." + std::to_string(sim.Pid());
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);

  {
    SimLink link(sim);
    ASSERT_TRUE(link.FoundBox());
    TWifi_Network_Par net{};
    std::memcpy(net.ssid, "Office", 6);
    std::memcpy(net.password, "Secret-4711", 11);
    ASSERT_EQ(cmd_wifi_set_network(0, net), 0);
  }
  EXPECT_EQ(sim.Box()["wifi_network"]["password"], "Secret-4711");
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  struct stat st {};
  ASSERT_EQ(lstat(sim.StateFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  ASSERT_EQ(sim.Stop(), 0);
  for (const auto& entry : fs::directory_iterator(sim.RuntimeDir())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().string().starts_with(sim.StateFile() + ".") && entry.path() != planted) {
      ADD_FAILURE() << "left behind: " << name;
    }
  }
}

TEST(SimFiles, TheStateFileFollowsABurstWithAFewWritesAndKeepsFirmwareByDigest) {
  // The state as the simulator writes it by itself: no bytes, no flush.
  SimProcess sim({"--no-announce", "--state-firmware", "digest"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const auto bytes = Pattern(1 << 20);
  {
    SimLink link(sim);
    ASSERT_TRUE(link.FoundBox());
    ASSERT_TRUE(Upload("fw.bin", bytes));
  }
  const int requests = static_cast<int>(UploadChunks(1 << 20).size()) + 2;
  // After the burst's last request the file is written without being asked.
  nlohmann::json state;
  ASSERT_TRUE(SimProcess::WaitFor([&] {
    state = sim.ReadStateFile();
    return state.is_object() && !state["boxes"][0]["firmware"]["files"].empty();
  })) << sim.ReadStateFile().dump();
  const auto& file = state["boxes"][0]["firmware"]["files"][0];
  EXPECT_EQ(file["name"], "fw.bin");
  EXPECT_EQ(file["size"], bytes.size());
  EXPECT_EQ(file["sum"], FileByteSum(bytes.data(), bytes.size()));
  EXPECT_EQ(file["sha256"], Sha256Hex(bytes.data(), bytes.size()));
  EXPECT_FALSE(file.contains("base64"));
  // A write per request was what made uploads crawl; a few a second stay.
  EXPECT_LT(state["writes"].get<int>(), requests / 4)
      << state["writes"] << " writes for " << requests << " requests";
}

TEST(SimFiles, SocketsAreBoundInTheFolderTheSimulatorOpenedNotWhereALinkPoints) {
  SimProcess sim({"--no-announce", "--restart-seconds", "0.5"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string boxes = sim.BoxDirectory();
  const std::string folder = boxes.substr(0, boxes.size() - 1);
  const std::string moved = folder + ".moved";
  const std::string decoy = sim.RuntimeDir() + "/decoy";
  ASSERT_EQ(mkdir(decoy.c_str(), 0700), 0);
  {
    SimLink link(sim);
    ASSERT_TRUE(link.FoundBox());
    ASSERT_EQ(cmd_restart(0), 0);
  }
  // While the box is away, "boxes" is swapped for a link to another folder.
  ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(decoy.c_str(), folder.c_str()), 0);
  const std::string name = fs::path(sim.SocketPath()).filename().string();
  ASSERT_TRUE(SimProcess::WaitFor([&] { return fs::exists(moved + "/" + name); }))
      << "the box did not come back in its own folder";
  EXPECT_TRUE(fs::is_empty(decoy)) << "the socket went where the link points";
}

// The rest runs the simulator as a second user, as root can.
bool RunningAsRoot() {
  return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

// A uid nobody uses on a build machine, distinct per test run.
uid_t SecondUid() {
  return static_cast<uid_t>(61000 + getpid() % 3000);
}

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // its stdout
};

// Starts program as uid (and gid uid) without XDG_RUNTIME_DIR (unless env
// sets it), stdout to a pipe, stderr to errFile.
Spawned SpawnAs(uid_t uid, std::vector<std::string> args, const std::string& errFile,
                std::vector<std::string> env = {}) {
  const std::string id = std::to_string(uid);
  args.insert(args.begin(),
              {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  std::vector<std::string> envText = std::move(env);
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("XDG_RUNTIME_DIR=")) envText.emplace_back(*e);
  }
  std::vector<char*> envp, argv;
  for (auto& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Spawned spawned;
  if (posix_spawn(&spawned.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    spawned.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  spawned.out = pipeFds[0];
  return spawned;
}

// Reads the child's stdout until "ready" or its end; true on "ready".
bool ReadUntilReady(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    if (text.find("ready\n") != std::string::npos) return true;
  }
  return false;
}

int Finish(Spawned& spawned, bool terminate) {
  if (terminate) kill(spawned.pid, SIGTERM);
  int status = 0;
  waitpid(spawned.pid, &status, 0);
  close(spawned.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SecondUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) {
      GTEST_SKIP() << "needs root and setpriv to run the simulator as a second user";
    }
    uid_ = SecondUid();
    top_ = "/tmp/qx740-" + std::to_string(uid_);
    fs::remove_all(top_);
    errFile_ = "/tmp/qx740-e2e-err-" + std::to_string(getpid());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!top_.empty()) fs::remove_all(top_, ignored);
    fs::remove_all(top_ + "-elsewhere", ignored);
    fs::remove(errFile_, ignored);
  }
  void MakeDir(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  uid_t uid_ = 0;
  std::string top_;
  std::string errFile_;
};

TEST_F(SecondUser, TheTmpFolderIsRefusedUnlessEveryComponentIsTheUsersOwn) {
  const std::string elsewhere = top_ + "-elsewhere";
  struct Case {
    std::string name;
    std::function<void()> plant;  // as root: the other user
    std::string why;              // in the simulator's message
  };
  const std::vector<Case> cases = {
      {"qx740-<uid> made by another user, open to all", [&] { MakeDir(top_, 0, 0777); },
       top_ + ": belongs to another user"},
      {"qx740-<uid> is a link to a folder of the user's",
       [&] {
         MakeDir(elsewhere, uid_, 0700);
         ASSERT_EQ(symlink(elsewhere.c_str(), top_.c_str()), 0);
       },
       top_ + ": a symbolic link"},
      {"boxes is a link to a folder of the user's",
       [&] {
         MakeDir(top_, uid_, 0700);
         MakeDir(elsewhere, uid_, 0700);
         ASSERT_EQ(symlink(elsewhere.c_str(), (top_ + "/boxes").c_str()), 0);
       },
       top_ + "/boxes: a symbolic link"},
      {"boxes made by another user inside the user's folder",
       [&] {
         MakeDir(top_, uid_, 0700);
         MakeDir(top_ + "/boxes", 0, 0755);
       },
       top_ + "/boxes: belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(top_);
    fs::remove_all(elsewhere);
    c.plant();
    Spawned sim = SpawnAs(uid_, {QX740_SIM_PATH, "--no-announce"}, errFile_);
    ASSERT_GT(sim.pid, 0);
    const bool ready = ReadUntilReady(sim.out);
    EXPECT_FALSE(ready) << "served boxes in a folder it does not own";
    EXPECT_EQ(Finish(sim, ready), 1);
    EXPECT_NE(ReadWholeFile(errFile_).find(c.why), std::string::npos) << ReadWholeFile(errFile_);
  }

  // Fresh: every component made 0700 and the user's.
  fs::remove_all(top_);
  fs::remove_all(elsewhere);
  Spawned sim = SpawnAs(uid_, {QX740_SIM_PATH, "--no-announce"}, errFile_);
  ASSERT_TRUE(ReadUntilReady(sim.out)) << ReadWholeFile(errFile_);
  for (const std::string& dir : {top_, top_ + "/boxes"}) {
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    EXPECT_EQ(st.st_uid, uid_) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
  EXPECT_EQ(Finish(sim, true), 0);
}

// Another user made /tmp/qx740-<uid> before this user's simulator first
// ran: nothing could start, with "belongs to another user" and no way out.
// The message names the folder, its owner and XDG_RUNTIME_DIR, for the
// simulator and for qx740ctl, and that way out works.
TEST_F(SecondUser, AFolderAnotherUserMadeIsNamedWithItsOwnerAndTheWayOut) {
  // The other user: qx740-ci where the machine has it (as in CI), else root.
  uid_t other = 0;
  std::string otherName = "root";
  if (const passwd* ci = getpwnam("qx740-ci"); ci != nullptr && ci->pw_uid != uid_) {
    other = ci->pw_uid;
    otherName = "qx740-ci";
    const std::string mkdirAsOther = "runuser -u qx740-ci -- mkdir -m 0777 " + top_;
    ASSERT_EQ(std::system(mkdirAsOther.c_str()), 0) << mkdirAsOther;
  } else {
    MakeDir(top_, 0, 0777);
  }
  struct stat st {};
  ASSERT_EQ(lstat(top_.c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, other);

  const std::string owner =
      top_ + ": belongs to another user, " + otherName + " (uid " + std::to_string(other) + ")";
  const std::string wayOut = "set XDG_RUNTIME_DIR to a folder of your own";
  Spawned sim = SpawnAs(uid_, {QX740_SIM_PATH, "--no-announce"}, errFile_);
  ASSERT_GT(sim.pid, 0);
  const bool ready = ReadUntilReady(sim.out);
  EXPECT_FALSE(ready);
  EXPECT_EQ(Finish(sim, ready), 1);
  std::string message = ReadWholeFile(errFile_);
  EXPECT_NE(message.find(owner), std::string::npos) << message;
  EXPECT_NE(message.find(wayOut), std::string::npos) << message;

  Spawned ctl = SpawnAs(uid_, {QX740CTL_PATH, "list"}, errFile_);
  ASSERT_GT(ctl.pid, 0);
  EXPECT_EQ(Finish(ctl, false), 3);
  message = ReadWholeFile(errFile_);
  EXPECT_NE(message.find(owner), std::string::npos) << message;
  EXPECT_NE(message.find(wayOut), std::string::npos) << message;

  const std::string own = top_ + "-elsewhere";
  MakeDir(own, uid_, 0700);
  Spawned away =
      SpawnAs(uid_, {QX740_SIM_PATH, "--no-announce"}, errFile_, {"XDG_RUNTIME_DIR=" + own});
  ASSERT_TRUE(ReadUntilReady(away.out)) << ReadWholeFile(errFile_);
  EXPECT_EQ(Finish(away, true), 0);
}

// A process that cannot be dumped has its /proc files owned by root
// whatever user runs it, so that user's other programs cannot read its
// memory, and no core file is written.
TEST_F(SecondUser, TheSimulatorAndTheToolCannotBeDumped) {
  Spawned sim = SpawnAs(uid_, {QX740_SIM_PATH, "--no-announce"}, errFile_);
  ASSERT_TRUE(ReadUntilReady(sim.out)) << ReadWholeFile(errFile_);
  struct stat st {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(sim.pid) + "/mem").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "qx740-sim is dumpable";
  Finish(sim, true);

  // qx740ctl listening for announcements for a while (the whole tool, which
  // qx740ctl starts for discover).
  Spawned ctl = SpawnAs(uid_,
                        {QX740CTL_PATH, "discover", "--seconds", "3", "--port",
                         std::to_string(45000 + getpid() % 5000)},
                        errFile_);
  ASSERT_GT(ctl.pid, 0);
  const std::string proc = "/proc/" + std::to_string(ctl.pid);
  // Once setpriv has become qx740ctl and its main has run, its files are
  // root's; a dumpable one keeps them the user's until it ends.
  const bool guarded = SimProcess::WaitFor([&] {
    char target[256] = {};
    const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    struct stat mem {};
    return n > 0 && std::string(target).ends_with("/qx740ctl-full") &&
           stat((proc + "/mem").c_str(), &mem) == 0 && mem.st_uid == 0;
  });
  EXPECT_TRUE(guarded) << "qx740ctl is dumpable";
  Finish(ctl, true);
}

}  // namespace
}  // namespace qx740::e2e
