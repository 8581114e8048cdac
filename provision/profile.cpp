// Reading a batch profile: an INI file read as the Windows reader reads it,
// with the line of every setting kept for the problems' messages.

#include "provision/profile.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "protocol/firmware_file.h"
#include "provision/checks.h"
#include "provision/input_file.h"
#include "support/ansi.h"
#include "support/field_limits.h"
#include "support/ini_document.h"

namespace qx740::provision {
namespace {

// 1 << 20 is 1,048,576 bytes; LoadProfile passes it to ReadInputFile as the size limit for the
// profile.
constexpr size_t kMaxProfileSize = 1 << 20;

// Section and key names stand here in lower case, because ReadSection and ReadKey look them up
// after case folding.
struct SectionKeys {
  const char* section;
  std::vector<std::string> keys;
};

const std::vector<SectionKeys>& KnownSections() {
  // Built on the first call and unchanged afterwards, so the pointers FindSection hands out stay
  // valid. A key added here is accepted by ReadKey, but it has no effect until a method called
  // from Build reads it.
  static const std::vector<SectionKeys> sections = {
      {"wired", {"dhcp", "ip", "mask", "gateway", "dns"}},
      {"wifi", {"ssid", "dhcp", "ip", "mask", "gateway", "dns"}},
      {"remote", {"cfgfile", "app_id", "server_url", "device_sn"}},
      {"firmware", {"file"}},
      {"finish", {"restart"}},
  };
  return sections;
}

const SectionKeys* FindSection(const std::string& name) {
  for (const SectionKeys& known : KnownSections()) {
    if (name == known.section) return &known;
  }
  return nullptr;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  // The separator goes before each name except the first: dhcp, then ip, gives "dhcp, ip".
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string Folded(const QString& name) {
  return name.toCaseFolded().toStdString();
}

// Blanks around the word and its case do not matter, so " Yes " is true; anything else, such as
// "on" or an empty value, gives nullopt and leaves the message to Flag.
std::optional<bool> YesNo(const QString& value) {
  const QString word = value.trimmed().toCaseFolded();
  if (word == u"yes" || word == u"true" || word == u"1") return true;
  if (word == u"no" || word == u"false" || word == u"0") return false;
  return std::nullopt;
}

// The keys of a profile as read, before their values are checked.
class ProfileReader {
 public:
  // The problem list is held by reference and must outlive the reader.
  ProfileReader(std::string path, std::vector<InputProblem>& problems)
      : path_(std::move(path)), problems_(problems) {
    places_.file = path_;
  }

  // Must run before Build, and in file order, since each key belongs to the section header last
  // seen.
  void Read(const IniDocument& doc) {
    for (const IniLine& line : doc.Lines())
      ReadLine(line);
  }

  // Has is true for a section that has only its header, so an empty section is still visited and
  // can be reported. The profile comes back even when problems were found; LoadProfile decides
  // whether to drop it.
  Profile Build() {
    Profile profile;
    profile.path = path_;
    if (Has("wired")) ReadWired(profile);
    if (Has("wifi")) ReadWifi(profile);
    if (Has("remote")) profile.remote = Remote();
    if (Has("firmware")) profile.firmware = FirmwareFiles();
    if (Has("finish")) profile.restart = Restart();
    CheckSettings(profile, places_, problems_);
    return profile;
  }

 private:
  void Problem(int line, std::string message) {
    AddProblem(problems_, path_, line, std::move(message));
  }

  void ReadLine(const IniLine& line) {
    // '#' starts a comment too, though the Windows reader would take it as
    // part of a key.
    if (line.kind == IniLine::Kind::kBlank || line.kind == IniLine::Kind::kComment ||
        line.text.startsWith(u'#')) {
      return;
    }
    switch (line.kind) {
      case IniLine::Kind::kSection:
        return ReadSection(line);
      case IniLine::Kind::kKey:
        return ReadKey(line);
      default:
        return Problem(line.number, "expected [section], key = value or a comment");
    }
  }

  void ReadSection(const IniLine& line) {
    // Both are set before the checks below, even for a refused section: a null known_ makes
    // ReadKey skip the keys that follow instead of reporting each one.
    section_ = Folded(line.name);
    known_ = FindSection(section_);
    if (known_ == nullptr) {
      Problem(line.number, "unknown section [" + line.name.toStdString() +
                               "]; the sections are [wired], [wifi], [remote], [firmware] and "
                               "[finish]");
      return;
    }
    // A repeated section keeps the line of its first header, but known_ stays set, so its keys are
    // still read and checked as part of the same section.
    if (const auto first = places_.lines.find(section_); first != places_.lines.end()) {
      Problem(line.number, "section [" + section_ + "] given twice (first on line " +
                               std::to_string(first->second) + ")");
      return;
    }
    places_.lines[section_] = line.number;
  }

  void ReadKey(const IniLine& line) {
    const std::string key = Folded(line.name);
    if (section_.empty()) {
      Problem(line.number, "key '" + line.name.toStdString() + "' comes before any section");
      return;
    }
    if (known_ == nullptr) return;  // its section is refused already
    // Tested before the list of known keys, so that a secret gets this advice rather than "unknown
    // key". The message names the setting but leaves out its value.
    if (key == "wifi_password" || key == "password" || key == "app_key") {
      const std::string secret = key == "app_key" ? "app_key" : "wifi_password";
      Problem(line.number, "secrets do not belong in the profile: give " + secret +
                               " in the secrets file or its environment variable");
      return;
    }
    if (std::find(known_->keys.begin(), known_->keys.end(), key) == known_->keys.end()) {
      Problem(line.number, "unknown key '" + line.name.toStdString() + "' in [" + section_ +
                               "]; its keys are " + Joined(known_->keys));
      return;
    }
    // Only [firmware] knows this key, so the section needs no test. Returning before the duplicate
    // check is what lets it be given many times, and the listing order is kept.
    if (key == "file") {
      files_.push_back({line.number, line.value});
      return;
    }
    // Sections and keys share one map of lines: "SSID" under "[WiFi]" is stored as "wifi.ssid",
    // its header as "wifi". On a duplicate the first value stays.
    const std::string name = section_ + "." + key;
    if (const auto first = places_.lines.find(name); first != places_.lines.end()) {
      Problem(line.number, "'" + key + "' given twice in [" + section_ + "] (first on line " +
                               std::to_string(first->second) + ")");
      return;
    }
    places_.lines[name] = line.number;
    values_[name] = line.value;
  }

  bool Has(const std::string& name) const { return places_.lines.count(name) != 0; }

  // Nothing means the key was not given; a key given with an empty value is still found, as an
  // empty string.
  std::optional<QString> Value(const std::string& section, const std::string& key) const {
    const auto found = values_.find(section + "." + key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

  // A yes/no key; nothing when absent or refused.
  std::optional<bool> Flag(const std::string& section, const std::string& key) {
    // Every call on a refused value adds its problem again, so call this once per key; where only
    // presence matters, use Value.
    const std::optional<QString> value = Value(section, key);
    if (!value) return std::nullopt;
    const std::optional<bool> flag = YesNo(*value);
    if (!flag) {
      Problem(places_.Line(section, key),
              key + " must be yes or no (true/false, 1/0), not '" + ToAnsi(*value) + "'");
    }
    return flag;
  }

  // The section's address settings; nothing when none is given or the
  // dhcp flag is refused (its addresses would be judged by a wrong flag).
  std::optional<AddressEntry> Address(const std::string& section, bool& given) {
    // The order must match that of entry.texts, which is filled by the same index, and there must
    // be a name for each of its elements.
    static const char* const kKeys[] = {"ip", "mask", "gateway", "dns"};
    AddressEntry entry;
    // Tells whether any key was there, not whether it was valid. With "dhcp = maybe" the result is
    // nothing but given is true, so the caller does not also call the section empty.
    given = Value(section, "dhcp").has_value();
    for (size_t i = 0; i < entry.texts.size(); ++i) {
      if (const std::optional<QString> text = Value(section, kKeys[i])) {
        entry.texts[i] = ToAnsi(*text);
        given = true;
      }
    }
    if (!given) return std::nullopt;
    if (Value(section, "dhcp")) {
      const std::optional<bool> dhcp = Flag(section, "dhcp");
      if (!dhcp) return std::nullopt;
      entry.dhcp = *dhcp;
    }
    return entry;
  }

  void ReadWired(Profile& profile) {
    bool given = false;
    profile.wired = Address("wired", given);
    if (!given) {
      Problem(places_.Line("wired", ""),
              "[wired] is empty; give dhcp = yes, or ip, mask, gateway and dns");
    }
  }

  void ReadWifi(Profile& profile) {
    if (const std::optional<QString> ssid = Value("wifi", "ssid")) profile.wifiSsid = ToAnsi(*ssid);
    bool given = false;
    profile.wifiAddress = Address("wifi", given);
    // Either half is enough: an ssid without address settings, or address settings without an
    // ssid.
    if (!profile.wifiSsid && !given) {
      Problem(places_.Line("wifi", ""),
              "[wifi] is empty; give ssid, dhcp = yes, or ip, mask, gateway and dns");
    }
  }

  RemoteSettings Remote() {
    RemoteSettings remote;
    if (const auto cfgfile = Value("remote", "cfgfile")) remote.cfgfile = ToAnsi(*cfgfile);
    // The box takes all the parameters at once: a missing one would be
    // sent empty.
    for (const char* key : {"app_id", "server_url"}) {
      if (!Value("remote", key)) {
        Problem(places_.Line("remote", ""), std::string("[remote] needs ") + key +
                                                ": the box takes all remote-printing "
                                                "parameters at once");
      }
    }
    // A missing value becomes an empty string so that the remaining checks can still run. For
    // app_id and server_url the loop above has reported it; device_sn may be left out without a
    // problem.
    remote.appId = ToAnsi(Value("remote", "app_id").value_or(QString()));
    remote.serverUrl = ServerUrlFromFile(ToAnsi(Value("remote", "server_url").value_or(QString())));
    remote.deviceSn = ToAnsi(Value("remote", "device_sn").value_or(QString()));
    return remote;
  }

  std::shared_ptr<const std::vector<FirmwareFile>> FirmwareFiles() {
    auto files = std::make_shared<std::vector<FirmwareFile>>();
    if (files_.empty()) Problem(places_.Line("firmware", ""), "[firmware] lists no file");
    // Relative firmware paths start from the profile's folder, not the working directory: for
    // /data/shop/box.ini, "fw/a.bin" becomes /data/shop/fw/a.bin. An absolute path is kept.
    const QString folder =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(path_))).absolutePath();
    // Each file read, by device and inode: a file listed again, however it
    // is spelt, shares the bytes read for its first listing.
    std::map<std::pair<dev_t, ino_t>, size_t> listed;
    for (const auto& [line, value] : files_) {
      if (value.isEmpty()) {
        Problem(line, "file is empty; give the firmware file's path");
        continue;
      }
      const std::string path =
          QFile::encodeName(QDir::cleanPath(QDir(folder).absoluteFilePath(value))).toStdString();
      // stat follows links, so a link and its target get the same id. When it fails the id stays
      // zero and means nothing, which is why regular is tested before an id is matched or stored.
      struct stat status {};
      const bool regular = stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
      const std::pair id(status.st_dev, status.st_ino);
      if (const auto first = listed.find(id); regular && first != listed.end()) {
        // The map holds an index rather than a pointer because the vector may move its elements as
        // it grows.
        FirmwareFile again = (*files)[first->second];
        again.path = path;
        again.name = std::filesystem::path(path).filename().string();
        // The box takes the name it is given: a link's name too must fit.
        if (!FirmwareNameFits(again.name)) {
          Problem(line, TooLongMessage("file name " + again.name, kLargestFirmwareName));
        }
        files->push_back(std::move(again));
        continue;
      }
      // Read whole now, and kept for the upload: what cannot be read is
      // refused before any box is touched, and what is sent is what was
      // checked.
      FirmwareFileRead read = ReadFirmwareFile(path);
      if (read.problem != FirmwareFileRead::Problem::kNone) Problem(line, read.message);
      // The size before the push below is the index this file will get. A file that failed to read
      // is not remembered, so listing it again reads and reports it again.
      if (regular && read.problem == FirmwareFileRead::Problem::kNone)
        listed.emplace(id, files->size());
      files->push_back(std::move(read.file));
    }
    return files;
  }

  bool Restart() {
    if (!Value("finish", "restart")) {
      Problem(places_.Line("finish", ""), "[finish] needs restart = yes or no");
      return false;
    }
    // A refused value has been reported by Flag, so false here only fills the field.
    return Flag("finish", "restart").value_or(false);
  }

  std::string path_;
  std::vector<InputProblem>& problems_;
  FieldPlaces places_;
  std::string section_;
  // Null before the first header and inside an unknown section; ReadKey tells the two apart by
  // section_.
  const SectionKeys* known_ = nullptr;
  std::map<std::string, QString> values_;
  // Line number and value of each "file" key, kept apart from values_, which holds one value per
  // name.
  std::vector<std::pair<int, QString>> files_;
};

}  // namespace

// Reading goes on after a problem, so one call reports as many as it can find; the profile is
// returned only when this call added none.
std::optional<Profile> LoadProfile(const std::string& path, std::vector<InputProblem>& problems) {
  std::string bytes;
  const InputFileResult read = ReadInputFile(path, InputFileKind::kPlain, kMaxProfileSize, bytes);
  if (!read.ok) {
    AddProblem(problems, path, 0, read.reason);
    return std::nullopt;
  }
  // The caller's list may already hold entries. With three in it, first is 3: those keep their
  // places, and only later ones are sorted and counted against this profile.
  const size_t first = problems.size();
  CheckTextLines(path, bytes, problems);
  ProfileReader reader(path, problems);
  reader.Read(IniDocument::FromBytes(QByteArray::fromStdString(bytes)));
  Profile profile = reader.Build();
  // Problems in file order, whichever check found them.
  std::stable_sort(problems.begin() + static_cast<std::ptrdiff_t>(first), problems.end(),
                   [](const InputProblem& a, const InputProblem& b) { return a.line < b.line; });
  if (ProblemsSince(problems, first)) return std::nullopt;
  return profile;
}

}  // namespace qx740::provision
