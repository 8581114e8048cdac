// The virtual link keeps reply bytes the way the real USB link does: bytes
// the host did not read stay with the box for the next read (after a read
// gave up, after a short read, across closing and reopening, from another
// process), a reply never merges with the next, and the box forgets them
// only when it leaves. The device handles of the virtual backend against
// qx740-sim, below the link's own reply handling.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sim_process.h"
#include "protocol/frame.h"
#include "protocol/records.h"
#include "tests/common/frame_bytes.h"
#include "usb/backend.h"
#include "usb/virtual_dir.h"

namespace qx740::e2e {
namespace {

using Bytes = std::vector<uint8_t>;

// A read that is meant to give up: short, so the tests do not idle.
constexpr int kGiveUpMs = 150;
// A read that is meant to get something: generous.
constexpr int kPatientMs = 10'000;

Bytes Request(uint16_t cmd) {
  return qx740::test::FrameOf(cmd);
}

// The whole frame's length as its header says.
size_t FrameLength(const Bytes& head) {
  if (head.size() < static_cast<size_t>(head_size)) return 0;
  int32_t payload = 0;
  std::memcpy(&payload, head.data() + offsetof(THead, packet_size), sizeof payload);
  return static_cast<size_t>(head_size + payload + kChecksumSize);
}

uint16_t CommandOf(const Bytes& frame) {
  return frame.size() >= 4 ? static_cast<uint16_t>(frame[2] | frame[3] << 8) : 0;
}

struct Got {
  bool ok = false;
  Bytes bytes;
};

Got ReadFrom(DeviceHandle& handle, int timeoutMs = kPatientMs, uint32_t capacity = 4096) {
  Got result;
  Bytes buf(capacity);
  uint32_t got = 0;
  result.ok = handle.Read(buf.data(), capacity, got, timeoutMs);
  buf.resize(std::min(got, capacity));
  result.bytes = std::move(buf);
  return result;
}

bool Send(DeviceHandle& handle, const Bytes& frame) {
  return handle.Write(frame.data(), static_cast<int32_t>(frame.size()), kPatientMs);
}

std::unique_ptr<DeviceHandle> OpenBox(const SimProcess& sim) {
  return VirtualBackend().Open(kVirtualPathPrefix + sim.SocketPath(1), {});
}

// Opens the box in a process of its own and reads once there.
Got ReadInAnotherProcess(const SimProcess& sim) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    auto handle = OpenBox(sim);
    Got got;
    if (handle) got = ReadFrom(*handle);
    const uint8_t ok = got.ok ? 1 : 0;
    bool written = write(out[1], &ok, 1) == 1;
    if (!got.bytes.empty())
      written = written && write(out[1], got.bytes.data(), got.bytes.size()) ==
                               static_cast<ssize_t>(got.bytes.size());
    _exit(written ? 0 : 1);
  }
  close(out[1]);
  Bytes all;
  uint8_t buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    all.insert(all.end(), buf, buf + n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (all.empty()) return {};
  return {all[0] == 1, Bytes(all.begin() + 1, all.end())};
}

int Requests(const SimProcess& sim, int cmd) {
  const nlohmann::json count = sim.Box()["requests"][std::to_string(cmd)];
  return count.is_number() ? count.get<int>() : 0;
}

// How the read after the one that gave up is made.
enum class NextRead { kSameConnection, kReopened, kSecondConnection, kOtherProcess };

const char* Name(NextRead next) {
  switch (next) {
    case NextRead::kSameConnection:
      return "same connection";
    case NextRead::kReopened:
      return "closed and reopened";
    case NextRead::kSecondConnection:
      return "a second connection beside the first";
    case NextRead::kOtherProcess:
      return "another process";
  }
  return "?";
}

// Makes the next read the given way; handle is the connection of the first.
Got ReadNext(NextRead next, const SimProcess& sim, std::unique_ptr<DeviceHandle>& handle) {
  switch (next) {
    case NextRead::kSameConnection:
      return ReadFrom(*handle);
    case NextRead::kReopened:
      handle->Close();
      handle = OpenBox(sim);
      if (!handle) return {};
      return ReadFrom(*handle);
    case NextRead::kSecondConnection: {
      auto second = OpenBox(sim);
      if (!second) return {};
      return ReadFrom(*second);
    }
    case NextRead::kOtherProcess:
      handle->Close();
      return ReadInAnotherProcess(sim);
  }
  return {};
}

constexpr NextRead kEveryNextRead[] = {NextRead::kSameConnection, NextRead::kReopened,
                                       NextRead::kSecondConnection, NextRead::kOtherProcess};

TEST(VirtualLinkE2e, LateReplyIsReadByTheNextRead) {
  constexpr int kDelayMs = 400;
  for (const NextRead next : kEveryNextRead) {
    SCOPED_TRACE(Name(next));
    SimProcess sim({"--no-announce", "--fault", "1:delay:" + std::to_string(kDelayMs)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    auto handle = OpenBox(sim);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(Send(*handle, Request(CMD_GET_SYSINFO)));
    const Got early = ReadFrom(*handle, kGiveUpMs);
    EXPECT_FALSE(early.ok);
    EXPECT_TRUE(early.bytes.empty());
    // Usually the reply is ready before the next read asks; should the box be
    // slower, the read waits for it, which proves the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs));

    const Got late = ReadNext(next, sim, handle);
    EXPECT_TRUE(late.ok);
    EXPECT_EQ(late.bytes.size(), FrameLength(late.bytes));
    EXPECT_EQ(cmd_check_result(CMD_GET_SYSINFO, late.bytes.data(),
                               static_cast<int32_t>(late.bytes.size())),
              0);
    // Read once, it is gone.
    auto after = OpenBox(sim);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(ReadFrom(*after, kGiveUpMs).bytes, Bytes{});
  }
}

TEST(VirtualLinkE2e, ReplyLongerThanOneReadGivesTheRestToTheNextRead) {
  // A connection that is still open and gave up no read keeps its rest to
  // itself (see below), so a second connection beside it is no case here.
  for (const NextRead next :
       {NextRead::kSameConnection, NextRead::kReopened, NextRead::kOtherProcess}) {
    SCOPED_TRACE(Name(next));
    SimProcess sim({"--no-announce", "--fault", "1:oversize"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    auto handle = OpenBox(sim);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(Send(*handle, Request(CMD_GET_SYSINFO)));
    const Got first = ReadFrom(*handle);
    EXPECT_TRUE(first.ok);
    ASSERT_EQ(first.bytes.size(), 4096u);
    const size_t whole = FrameLength(first.bytes);
    ASSERT_GT(whole, 4096u);

    const Got rest = ReadNext(next, sim, handle);
    EXPECT_TRUE(rest.ok);
    EXPECT_EQ(rest.bytes.size(), whole - 4096);
    Bytes joined = first.bytes;
    joined.insert(joined.end(), rest.bytes.begin(), rest.bytes.end());
    EXPECT_EQ(cmd_check_result(CMD_GET_SYSINFO, joined.data(), static_cast<int32_t>(joined.size())),
              0);
  }
}

TEST(VirtualLinkE2e, ReadWithNothingQueuedTimesOutAndLeavesNothingBehind) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  auto handle = OpenBox(sim);
  ASSERT_NE(handle, nullptr);
  const Got idle = ReadFrom(*handle, kGiveUpMs);
  EXPECT_FALSE(idle.ok);
  EXPECT_TRUE(idle.bytes.empty());

  // The read that gave up takes nothing from later replies: each of them
  // reaches its own read whole, on this connection and on the next.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "same connection" : "reopened");
    ASSERT_TRUE(Send(*handle, Request(CMD_GET_SYSINFO)));
    const Got reply = ReadFrom(*handle);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.bytes.size(), FrameLength(reply.bytes));
    EXPECT_EQ(cmd_check_result(CMD_GET_SYSINFO, reply.bytes.data(),
                               static_cast<int32_t>(reply.bytes.size())),
              0);
    EXPECT_EQ(ReadFrom(*handle, kGiveUpMs).bytes, Bytes{});
    handle = OpenBox(sim);
    ASSERT_NE(handle, nullptr);
  }
}

TEST(VirtualLinkE2e, TwoRepliesStayTwoReads) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  auto handle = OpenBox(sim);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(Send(*handle, Request(CMD_GET_SYSINFO)));
  ASSERT_TRUE(Send(*handle, Request(CMD_GET_USBINFO)));
  ASSERT_TRUE(SimProcess::WaitFor([&] { return Requests(sim, CMD_GET_USBINFO) == 1; }));

  for (const uint16_t cmd : {CMD_GET_SYSINFO, CMD_GET_USBINFO}) {
    SCOPED_TRACE(cmd);
    const Got reply = ReadFrom(*handle);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(CommandOf(reply.bytes), cmd);
    EXPECT_EQ(reply.bytes.size(), FrameLength(reply.bytes));
    EXPECT_EQ(cmd_check_result(cmd, reply.bytes.data(), static_cast<int32_t>(reply.bytes.size())),
              0);
  }
  EXPECT_EQ(ReadFrom(*handle, kGiveUpMs).bytes, Bytes{});
}

// Two programs at once (which only the virtual link allows): each gets the
// replies it asked for, even when the other's are older.
TEST(VirtualLinkE2e, TwoConnectionsAtOnceEachGetTheirOwnReplies) {
  SimProcess sim({"--no-announce", "--fault", "1:oversize"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  auto first = OpenBox(sim);
  auto second = OpenBox(sim);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(Send(*first, Request(CMD_GET_SYSINFO)));
  ASSERT_TRUE(SimProcess::WaitFor([&] { return Requests(sim, CMD_GET_SYSINFO) == 1; }));
  const Got head = ReadFrom(*first);
  ASSERT_EQ(head.bytes.size(), 4096u);  // the rest waits for the first connection

  ASSERT_TRUE(Send(*second, Request(CMD_GET_USBINFO)));
  const Got own = ReadFrom(*second);
  EXPECT_EQ(CommandOf(own.bytes), CMD_GET_USBINFO);
  EXPECT_EQ(own.bytes.size(), FrameLength(own.bytes));

  const Got rest = ReadFrom(*first);
  EXPECT_EQ(head.bytes.size() + rest.bytes.size(), FrameLength(head.bytes));
}

TEST(VirtualLinkE2e, BoxHoldsAtMost64KiBAndDropsTheOldestReplies) {
  SimProcess sim({"--no-announce", "--verbose", "--fault", "1:oversize"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  auto handle = OpenBox(sim);
  ASSERT_NE(handle, nullptr);
  constexpr int kRequests = 17;  // of 4200-byte replies: 15 fit in 64 KiB
  for (int i = 0; i < kRequests; ++i)
    ASSERT_TRUE(Send(*handle, Request(CMD_GET_SYSINFO)));
  ASSERT_TRUE(SimProcess::WaitFor([&] { return Requests(sim, CMD_GET_SYSINFO) == kRequests; }));

  int whole = 0;
  for (;;) {
    const Got head = ReadFrom(*handle, kGiveUpMs);
    if (head.bytes.empty()) break;
    const size_t length = FrameLength(head.bytes);
    ASSERT_EQ(head.bytes.size(), 4096u);
    const Got rest = ReadFrom(*handle, kGiveUpMs);
    ASSERT_EQ(head.bytes.size() + rest.bytes.size(), length);
    ++whole;
  }
  EXPECT_EQ(whole, 15);
  const std::string log = sim.ErrorOutput();
  size_t told = 0;
  for (size_t at = 0; (at = log.find("oldest reply dropped", at)) != std::string::npos; ++at)
    ++told;
  EXPECT_EQ(told, 2u) << log;
}

TEST(VirtualLinkE2e, RestartedBoxForgetsWhatItHeld) {
  SimProcess sim({"--no-announce", "--fault", "1:oversize", "--restart-seconds", "0.2"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  auto handle = OpenBox(sim);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(Send(*handle, Request(CMD_GET_SYSINFO)));
  ASSERT_EQ(ReadFrom(*handle).bytes.size(), 4096u);  // the rest stays with the box

  // The restart's reply queues behind that rest; nobody reads it.
  ASSERT_TRUE(Send(*handle, Request(CMD_RESTART)));
  ASSERT_TRUE(SimProcess::WaitFor([&] { return sim.Box()["restarts"] == 1; }));
  handle->Close();
  ASSERT_TRUE(SimProcess::WaitFor([&] {
    const auto box = sim.Box();
    return box["present"] == true && box["away"].is_null() && sim.SocketPresent();
  }));

  handle = OpenBox(sim);
  ASSERT_NE(handle, nullptr);
  const Got after = ReadFrom(*handle, kGiveUpMs);
  EXPECT_FALSE(after.ok);
  EXPECT_TRUE(after.bytes.empty());
  // The box itself answers again.
  ASSERT_TRUE(Send(*handle, Request(CMD_GET_USBINFO)));
  const Got reply = ReadFrom(*handle);
  EXPECT_EQ(CommandOf(reply.bytes), CMD_GET_USBINFO);
}

}  // namespace
}  // namespace qx740::e2e
