// End to end on Windows: the command routines, through the link's default
// table (the Windows virtual backend), to the box model served by
// qx740-pipe-box on a named pipe. Prints one line per step; the test
// compares the lines with the expected ones (tests/windows/*.expected).
//
//   pipe_exchange commands   every command and a 1 MiB firmware upload, then
//                            what the box holds
//   pipe_exchange faults     a late reply, an oversize reply, the box gone

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/command.h"
#include "protocol/link.h"
#include "protocol/upload_plan.h"
#include "sim/model/sha256.h"
#include "support/fixed_text.h"
#include "support/windows/wide_text.h"
#include "temp_folder.h"
#include "usb/usb_link.h"

namespace qx740 {
namespace {

// These texts end up in the lines that the test compares with the .expected files, so a changed
// wording here needs the same change there. The switch has no default, which lets a compiler warn
// about an outcome without a case; "?" is left for a value outside the enumeration.
const char* OutcomeName(ExchangeOutcome outcome) {
  switch (outcome) {
    case ExchangeOutcome::kNotRun:
      return "not run";
    case ExchangeOutcome::kNoLink:
      return "no link";
    case ExchangeOutcome::kOpenFailed:
      return "open failed";
    case ExchangeOutcome::kWriteFailed:
      return "write failed";
    case ExchangeOutcome::kBoxLeft:
      return kBoxLeftText;
    case ExchangeOutcome::kNoReply:
      return "no reply";
    case ExchangeOutcome::kBadReply:
      return "bad reply";
    case ExchangeOutcome::kReplied:
      return "replied";
  }
  return "?";
}

// Flushed line by line because stdout to a file or pipe is buffered in blocks: what was said
// before a crash is still there to compare.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// LastExchange() is read here, after the caller's command has run as the argument, so the command
// has to be called within the Report call or directly before it. Another exchange in between would
// put its own outcome on this line.
void Report(const char* step, int32_t result) {
  Say(std::string(step) + ": " + std::to_string(result) + " (" +
      OutcomeName(LastExchange().outcome) + ")");
}

// The box: qx740-pipe-box beside this program, in a folder of entries of
// this run's own, until it says it serves.
class BoxProcess {
 public:
  // Returns only once the box has printed its first line, so callers can search for it straight
  // away. A box that cannot be started ends the whole program with code 1.
  BoxProcess(const std::string& name, const std::vector<std::string>& args) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    // Keeps the trailing backslash, so the program name can follow directly:
    // C:\t\pipe_exchange.exe becomes C:\t\. Without any backslash rfind gives npos, npos + 1 wraps
    // to 0, and the whole text goes, leaving a bare program name.
    dir.erase(dir.rfind(L'\\') + 1);
    std::wstring command = L"\"" + dir + L"qx740-pipe-box.exe\" " + WideText(name);
    for (const std::string& arg : args)
      command += L" " + WideText(arg);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // Both ends were created inheritable; the box is to get the write end only.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With this flag all three standard handles are taken from startup, so stderr and stdin have
    // to be passed on explicitly although only stdout is redirected.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The box ends with this program, however it ends.
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last handle to the job ends the box. Windows closes job_ even when this program
    // crashes or leaves through std::exit, where the destructor of BoxProcess does not run.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    // Started suspended so that the box is in the job before it runs its first instruction. The
    // command line is passed as a writable buffer because CreateProcessW may modify it.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process_)) {
      Say("cannot start the box: " + SystemMessage(GetLastError()));
      std::exit(1);
    }
    AssignProcessToJobObject(job_, process_.hProcess);
    ResumeThread(process_.hThread);
    // The box holds its own copy of the write end. While this one stayed open, the loop below
    // would wait forever for a box that died without printing a line.
    CloseHandle(writeEnd);
    std::string line;
    char c = 0;
    DWORD got = 0;
    // Ends at the first newline, or when ReadFile fails because the box has gone and the pipe is
    // broken.
    while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n')
      line += c;
    CloseHandle(readEnd);
    // A box that died silently leaves line empty and fails this check too.
    if (!line.starts_with("serving ")) {
      Say("the box did not start: " + line);
      std::exit(1);
    }
  }
  ~BoxProcess() {
    // Has no effect on a box that has already ended by itself. Termination is asynchronous, hence
    // the wait, up to five seconds, before the handles are closed.
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    CloseHandle(job_);
  }
  // True once the box program has ended by itself.
  bool Ended() const { return WaitForSingleObject(process_.hProcess, 5000) == WAIT_OBJECT_0; }

 private:
  PROCESS_INFORMATION process_{};
  // The only handle to the job, and not inheritable; a copy in the box would keep the job alive
  // after this program ends.
  HANDLE job_ = nullptr;
};

std::string TempFolder(const std::string& what) {
  return Utf8Text(test::MakeTempFolder(WideText(what)));
}

void FindTheBox(UsbLink& link) {
  link.FindPrinter();
  const std::string path = link.USB.PrintAddr;
  Say(std::string("found: ") + (link.USB.isFindPrint ? DeviceShortName(path) : "none"));
}

// Returns 0 whatever the steps gave: the verdict lies in the printed lines. The link is a local,
// registered by pointer, so it is unregistered before the return.
int Commands() {
  // The box gets this path as an argument, and the same file is read back below while the box is
  // still running.
  const std::string state = TempFolder("state") + "\\box.json";
  BoxProcess box("SIM0001", {"--state", state});
  UsbLink link;
  link.UseBoxIdentifiers();
  SetCommandLink(&link);
  FindTheBox(link);

  ReplyTextBuffer info;
  int32_t count = 0;
  Report("get sysinfo", cmd_get_sysinfo(0, info));
  Say("  version: " + info.Str());
  Report("get usbinfo", cmd_get_usbinfo(0, count, info));
  Say("  printers: " + std::to_string(count));
  Report("set eth0",
         cmd_set_eth0(0, false, "192.168.7.20", "255.255.255.0", "192.168.7.1", "192.168.7.2"));
  Report("wifi get ap list", cmd_wifi_get_ap_list(0, info));
  Say("  list bytes: " + std::to_string(info.Size()));
  TWifi_Network_Par network{};
  PutFixedText(network.ssid, sizeof network.ssid, "Workshop");
  PutFixedText(network.encryption, sizeof network.encryption, "WPA2PSK");
  PutFixedText(network.algorithm, sizeof network.algorithm, "AES");
  PutFixedText(network.password, sizeof network.password, "correct horse");
  Report("wifi set network", cmd_wifi_set_network(0, network));
  TWifi_Network_IP wifiIp{};
  wifiIp.dhcp = 1;
  Report("wifi set ip", cmd_wifi_set_ip(0, wifiIp));
  TMQTT mqtt{};
  PutFixedText(mqtt.cfgfile, sizeof mqtt.cfgfile, "mqtt.ini");
  PutFixedText(mqtt.appid, sizeof mqtt.appid, "app-7");
  PutFixedText(mqtt.appkey, sizeof mqtt.appkey, "key-7");
  PutFixedText(mqtt.serverURL, sizeof mqtt.serverURL, "mqtt://broker.example:1883");
  PutFixedText(mqtt.devsno, sizeof mqtt.devsno, "QX-0001");
  Report("mqtt set par", cmd_mqtt_set_par(0, mqtt));
  TMQTT got{};
  // Only the file name is filled in, so the server and appid printed below can come only from the
  // reply.
  PutFixedText(got.cfgfile, sizeof got.cfgfile, "mqtt.ini");
  Report("mqtt get par", cmd_mqtt_get_par(0, got));
  Say("  server: " + GetFixedText(got.serverURL, sizeof got.serverURL) +
      " appid: " + GetFixedText(got.appid, sizeof got.appid));

  // 1 MiB of firmware, its bytes varied so that a lost or moved chunk shows.
  std::vector<uint8_t> firmware(1 << 20);
  // i * 7 alone repeats every 256 bytes, so all 4096-byte blocks would be alike. Adding the block
  // number sets them apart: byte 0 is 0, byte 4096 is 1, and the 256 blocks of 1 MiB get 256
  // different offsets.
  for (size_t i = 0; i < firmware.size(); ++i)
    firmware[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  const uint32_t sum = FileByteSum(firmware.data(), firmware.size());
  FileUpload upload("fw.bin", static_cast<int32_t>(firmware.size()), sum);
  upload.SetBytes(firmware.data(), static_cast<int64_t>(firmware.size()));
  {
    // The hold spans the upload's exchanges and ends with this block, before the restart command.
    LinkHold hold;
    // The work is done in the condition; the first step that fails ends the loop.
    while (upload.Next() != FileUpload::Step::kDone && upload.RunStep() == 0) {
    }
  }
  Say("upload: " + std::string(upload.Status() == UploadStatus::kUploaded ? "uploaded" : "FAILED") +
      ", " + std::to_string(upload.Sent()) + " bytes sent");
  Report("restart", cmd_restart(0));

  std::ifstream in(state);
  const nlohmann::json held = nlohmann::json::parse(in, nullptr, false);
  using Pointer = nlohmann::json::json_pointer;
  // An absent entry, or one that is no string, becomes "(missing)" and so shows as a differing
  // line. The contains check comes first because held is const and a lookup cannot create the
  // entry.
  const auto text = [&](const char* at) {
    const Pointer pointer(at);
    return held.contains(pointer) && held[pointer].is_string() ? held[pointer].get<std::string>()
                                                               : std::string("(missing)");
  };
  Say("box holds: eth0 " + text("/eth0/ip") + " gateway " + text("/eth0/gw"));
  // Password and key are only compared; their text is never printed from the state file.
  Say("box holds: wifi " + text("/wifi_network/ssid") + " " + text("/wifi_network/encryption") +
      " password " + (text("/wifi_network/password") == "correct horse" ? "as sent" : "DIFFERENT"));
  Say("box holds: mqtt " + text("/mqtt/mqtt.ini/serverURL") + " key " +
      (text("/mqtt/mqtt.ini/appkey") == "key-7" ? "as sent" : "DIFFERENT"));
  const nlohmann::json files = held.value("/firmware/files"_json_pointer, nlohmann::json::array());
  for (const auto& file : files) {
    // The digest depends on the order of the bytes, so chunks stored in the wrong place show here
    // even if size and sum agree.
    Say("box holds: firmware " + file.value("name", "(missing)") + " " +
        std::to_string(file.value("size", -1)) + " bytes, sum " +
        (file.value("sum", 0u) == sum ? "as sent" : "DIFFERENT") + ", SHA-256 " +
        (file.value("sha256", "") == Sha256Hex(firmware.data(), firmware.size()) ? "as sent"
                                                                                 : "DIFFERENT"));
  }
  // -1 tells a missing counter from a box that counted no restart.
  Say("box holds: restarts " + std::to_string(held.value("restarts", -1)));
  SetCommandLink(nullptr);
  return 0;
}

int Faults() {
  // sysinfo late, usbinfo oversize, the third restart's request unanswered
  // as the box leaves.
  BoxProcess box("SIM0002", {"--fault", "1:delay:1500", "--fault", "2:oversize", "--fault",
                             "51:unplug-after:1"});
  UsbLink link;
  link.UseBoxIdentifiers();
  // Well below the 1500 of the delay fault, so the first command gives up before its reply comes.
  link.SetReadTimeLimitMs(500);
  std::vector<std::string> details;
  link.SetDetailSink([&](const std::string& line) { details.push_back(line); });
  SetCommandLink(&link);
  FindTheBox(link);

  ReplyTextBuffer info;
  int32_t count = 0;
  Report("late sysinfo", cmd_get_sysinfo(0, info));
  Sleep(3000);  // the late reply arrives meanwhile, with time to spare
  TMQTT got{};
  PutFixedText(got.cfgfile, sizeof got.cfgfile, "mqtt.ini");
  Report("mqtt get par after the late reply", cmd_mqtt_get_par(0, got));
  // The late reply was dropped as stale, not taken for the next one's.
  Say(std::string("late reply dropped by the link: ") + (details.empty() ? "no" : "yes"));
  Report("oversize usbinfo", cmd_get_usbinfo(0, count, info));
  Report("mqtt get par after the oversize reply", cmd_mqtt_get_par(0, got));
  TMQTT set{};
  PutFixedText(set.cfgfile, sizeof set.cfgfile, "mqtt.ini");
  Report("mqtt set par", cmd_mqtt_set_par(0, set));
  Report("mqtt set par as the box leaves", cmd_mqtt_set_par(0, set));
  // Ended() waits up to five seconds, which gives the box time to exit after the last request.
  Say(std::string("box program ended: ") + (box.Ended() ? "yes" : "no"));
  Report("get sysinfo with the box gone", cmd_get_sysinfo(0, info));
  FindTheBox(link);
  SetCommandLink(nullptr);
  return 0;
}

}  // namespace
}  // namespace qx740

int main(int argc, char** argv) {
  // This run's own folder of virtual boxes, passed on to the box program.
  const std::string entries = qx740::TempFolder("entries");
  // Has to come before the box is started: CreateProcessW gets no environment of its own there, so
  // the box receives a copy of this one as it then stands.
  SetEnvironmentVariableW(L"LOCALAPPDATA", qx740::WideText(entries).c_str());
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "commands") return qx740::Commands();
  if (what == "faults") return qx740::Faults();
  std::fprintf(stderr, "usage: pipe_exchange commands|faults\n");
  return 2;
}
