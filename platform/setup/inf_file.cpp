/*
 * Parses the text of an INF driver package into an inf_package in three steps over one shared
 * reader. split breaks the text into bracketed sections and comment-free raw lines and remembers
 * each line number. parse_lines first collects the [Strings] entries, then turns every raw line
 * into a key and comma-separated fields with %name% substituted. package_builder then follows
 * references from [Version], [SourceDisksFiles] and [Manufacturer] down through the model,
 * install, file-list, registry and service sections. The first failure records "line N: reason"
 * and stops every later step.
 */
#include "platform/setup/inf_file.h"

#include <charconv>
#include <map>

#include "common/name_validator.h"
#include "common/text_compare.h"

namespace platform::setup {
namespace {

// The limit is checked on the raw line, before the comment is cut off, so a long comment also
// counts.
constexpr std::size_t max_line_bytes = 4096;

// fields always has at least one entry, possibly empty, because fields_of finishes its last field
// unconditionally; the builder reads fields[0] without checking, relying on this.
struct inf_line {
  std::size_t number = 0;
  std::string key;  // empty when the line has no '='
  std::vector<std::string> fields;
};

struct inf_section {
  std::string name;
  std::vector<inf_line> lines;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

class reader {
 public:
  std::string error;

  bool fail(std::size_t line, const std::string& what) {
    // Only the first message is kept, so a caller's later and more general failure cannot
    // overwrite the precise one.
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // Splits the text into sections of raw lines (comments dropped).
  bool split(std::string_view text) {
    std::size_t number = 0;
    while (!text.empty()) {
      ++number;
      const std::size_t end = text.find('\n');
      std::string_view raw = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (raw.size() > max_line_bytes) return fail(number, "line too long");
      // A ';' outside quotes begins a comment.
      bool quoted = false;
      // The scan stops at the first unquoted ';', so quotes inside a comment are never counted; an
      // odd number of quotes before it fails.
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '"') quoted = !quoted;
        if (raw[i] == ';' && !quoted) {
          raw = raw.substr(0, i);
          break;
        }
      }
      if (quoted) return fail(number, "a quote is not closed");
      raw = trim(raw);
      if (raw.empty()) continue;
      if (raw.front() == '[') {
        // The size check refuses "[]"; the name between the brackets is trimmed.
        if (raw.back() != ']' || raw.size() < 3) return fail(number, "bad section header");
        sections_.push_back({std::string(trim(raw.substr(1, raw.size() - 2))), {}});
        continue;
      }
      if (sections_.empty()) return fail(number, "a line outside any section");
      // The section is stored as an index, not a pointer, because sections_ is still growing.
      raw_lines_.push_back({sections_.size() - 1, number, std::string(raw)});
    }
    return true;
  }

  // Strings first, then every other line with its substitutions.
  bool parse_lines() {
    for (const auto& raw : raw_lines_) {
      // [Strings] lines are read here without substitution, so every string is known before any
      // other line is parsed, wherever [Strings] sits in the file.
      if (!common::equals_ignoring_case(sections_[raw.section].name, "Strings")) continue;
      inf_line line;
      if (!fields_of(raw, line, false)) return false;
      if (line.key.empty() || line.fields.size() != 1) return fail(raw.number, "a string needs one value");
      // Names are lowercased (ASCII only) for lookup, and a repeated name keeps its last value.
      strings_[lower(line.key)] = line.fields[0];
    }
    // This pass also covers the [Strings] lines, now with substitution, so a % inside a string
    // value must itself resolve.
    for (const auto& raw : raw_lines_) {
      inf_line line;
      if (!fields_of(raw, line, true)) return false;
      sections_[raw.section].lines.push_back(std::move(line));
    }
    return true;
  }

  const inf_section* section(std::string_view name) const {
    // The first section of that name wins, ignoring case; lines under a later header with the same
    // name are never reached this way.
    for (const auto& s : sections_)
      if (common::equals_ignoring_case(s.name, name)) return &s;
    return nullptr;
  }

 private:
  struct raw_line {
    std::size_t section;
    std::size_t number;
    std::string text;
  };

  // "%%" yields one '%', "%11%" and "%12%" pass through unchanged, and any other %name% is
  // replaced by its string; with Disk="Driver Disk" in [Strings], "%disk%" becomes Driver Disk.
  bool substitute(std::size_t number, std::string_view field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] != '%') {
        out += field[i];
        continue;
      }
      const std::size_t close = field.find('%', i + 1);
      if (close == std::string_view::npos) return fail(number, "a % is not closed");
      const std::string_view name = field.substr(i + 1, close - i - 1);
      i = close;
      if (name.empty()) {
        out += '%';
      } else if (name == "11" || name == "12") {
        // A directory id, read by ServiceBinary.
        out += '%';
        out += name;
        out += '%';
      } else {
        auto found = strings_.find(lower(name));
        if (found == strings_.end()) return fail(number, "no string %" + std::string(name) + "%");
        out += found->second;
      }
    }
    return true;
  }

  // Trimmed, unquoted and (outside [Strings]) with its substitutions made.
  bool cleaned(std::size_t number, std::string_view text, bool substituting, std::string& out) {
    std::string_view value = trim(text);
    // Only one enclosing pair of quotes is removed, and substitution runs on the unquoted text, so
    // "%disk%" is still substituted.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (substituting) return substitute(number, value, out);
    out = std::string(value);
    return true;
  }

  bool fields_of(const raw_line& raw, inf_line& line, bool substituting) {
    line.number = raw.number;
    std::string_view rest = raw.text;
    bool quoted = false;
    // Only the first unquoted '=' separates the key from the fields; any later '=' stays in the
    // field text.
    std::size_t equals = std::string_view::npos;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '"') quoted = !quoted;
      if (rest[i] == '=' && !quoted) {
        equals = i;
        break;
      }
    }
    if (equals != std::string_view::npos) {
      if (!cleaned(raw.number, rest.substr(0, equals), substituting, line.key)) return false;
      // The key is cleaned and substituted like a field, so "=x", or a key that substitutes to
      // nothing, fails.
      if (line.key.empty()) return fail(raw.number, "an empty key");
      rest = rest.substr(equals + 1);
    }
    std::string field;
    quoted = false;
    auto finish = [&]() {
      std::string done;
      if (!cleaned(raw.number, field, substituting, done)) return false;
      line.fields.push_back(std::move(done));
      field.clear();
      return true;
    };
    // Commas inside quotes stay in the field; the quotes stay too until cleaned removes an
    // enclosing pair.
    for (const char c : rest) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        if (!finish()) return false;
        continue;
      }
      field += c;
    }
    // The last field is always finished even when empty, so "Key=" gives one empty field and "a,"
    // gives two.
    return finish();
  }

  std::vector<inf_section> sections_;
  std::vector<raw_line> raw_lines_;
  std::map<std::string, std::string> strings_;
};

bool read_number(std::string_view text, std::uint32_t& value) {
  int base = 10;
  // A bare "0x" is too short for the hex branch, so it is parsed in base 10, where parsing stops
  // at the 'x' and fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  // The target is unsigned, so from_chars refuses signs, and it reports overflow as an error; the
  // whole text must be consumed, so "0x10001" gives 65537 but "12a" fails.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// A ':' is refused on top of what common::is_safe_name checks.
bool is_file_name(std::string_view name) { return common::is_safe_name(name) && name.find(':') == std::string_view::npos; }

class package_builder {
 public:
  explicit package_builder(reader& r) : r_(r) {}

  bool build(inf_package& package) {
    if (!version(package)) return false;
    // [SourceDisksFiles] is read before any model because copy_files checks each listed file
    // against package.source_files.
    const inf_section* source = r_.section("SourceDisksFiles");
    if (source == nullptr) return r_.fail(0, "no [SourceDisksFiles] section");
    for (const auto& line : source->lines) {
      // A "name = 1" line gives the file name as its key; a line without '=' gives it as the first
      // field.
      const std::string& name = line.key.empty() ? line.fields[0] : line.key;
      if (!is_file_name(name)) return r_.fail(line.number, "bad source file name");
      package.source_files.push_back(name);
    }
    const inf_section* makers = r_.section("Manufacturer");
    if (makers == nullptr) return r_.fail(0, "no [Manufacturer] section");
    for (const auto& maker : makers->lines) {
      // The first field of a Manufacturer line names the models section, so "%Mfg% = Models" looks
      // up [Models].
      const inf_section* models = r_.section(maker.fields[0]);
      if (models == nullptr) return r_.fail(maker.number, "no models section [" + maker.fields[0] + "]");
      for (const auto& line : models->lines)
        if (!model(line, package)) return false;
    }
    if (package.models.empty()) return r_.fail(0, "no models");
    return true;
  }

 private:
  bool version(inf_package& package) {
    const inf_section* version = r_.section("Version");
    if (version == nullptr) return r_.fail(0, "no [Version] section");
    bool signed_ok = false;
    for (const auto& line : version->lines) {
      // A later Signature line overrides an earlier one, and keys other than these three are
      // ignored.
      if (common::equals_ignoring_case(line.key, "Signature"))
        signed_ok = common::equals_ignoring_case(line.fields[0], "$Windows NT$") ||
                    common::equals_ignoring_case(line.fields[0], "$Chicago$");
      else if (common::equals_ignoring_case(line.key, "Class"))
        package.class_name = line.fields[0];
      else if (common::equals_ignoring_case(line.key, "ClassGuid"))
        package.class_guid = line.fields[0];
    }
    if (!signed_ok) return r_.fail(0, "no valid Signature in [Version]");
    if (package.class_name.empty() || package.class_guid.empty()) return r_.fail(0, "[Version] needs Class and ClassGuid");
    return true;
  }

  bool model(const inf_line& line, inf_package& package) {
    if (line.key.empty() || line.fields.size() < 2) return r_.fail(line.number, "a model needs an install section and ids");
    // The line's key is the model name, its first field the install section, and the remaining
    // fields its hardware ids.
    inf_model m{line.key, line.fields[0], {}};
    for (std::size_t i = 1; i < line.fields.size(); ++i) {
      if (line.fields[i].empty()) return r_.fail(line.number, "an empty hardware id");
      m.hardware_ids.push_back(line.fields[i]);
    }
    // An install section shared by several models is parsed only once; package.install matches
    // names ignoring case.
    if (package.install(m.install_section) == nullptr) {
      inf_install install;
      if (!install_section(line.number, m.install_section, package, install)) return false;
      package.installs.push_back(std::move(install));
    }
    package.models.push_back(std::move(m));
    return true;
  }

  bool install_section(std::size_t at, const std::string& name, const inf_package& package, inf_install& install) {
    const inf_section* section = r_.section(name);
    if (section == nullptr) return r_.fail(at, "no install section [" + name + "]");
    install.section = name;
    for (const auto& line : section->lines) {
      if (common::equals_ignoring_case(line.key, "CopyFiles")) {
        for (const auto& list : line.fields)
          if (!copy_files(line.number, list, package, install)) return false;
      } else if (common::equals_ignoring_case(line.key, "AddReg")) {
        for (const auto& list : line.fields)
          if (!add_reg(line.number, list, install)) return false;
      } else if (common::equals_ignoring_case(line.key, "AddService")) {
        // The flags field must be present but is never read; a second AddService in the same
        // install section fails.
        if (install.service || line.fields.size() != 3) return r_.fail(line.number, "one AddService=name,flags,section");
        inf_service service;
        service.name = line.fields[0];
        // service_section records no message of its own, so this "bad service" at the AddService
        // line is what the caller sees.
        if (service.name.empty() || !service_section(line.number, line.fields[2], service)) return r_.fail(line.number, "bad service");
        install.service = std::move(service);
      } else {
        // A line without '=' has an empty key and also ends up here.
        return r_.fail(line.number, "unknown directive " + line.key);
      }
    }
    return true;
  }

  bool copy_files(std::size_t at, const std::string& list, const inf_package& package, inf_install& install) {
    const inf_section* files = r_.section(list);
    if (files == nullptr) return r_.fail(at, "no file list [" + list + "]");
    std::uint32_t destination = 0;
    // Every DestinationDirs line keyed by this list name is read, so the last match decides; with
    // no match, destination stays 0.
    if (const inf_section* dirs = r_.section("DestinationDirs")) {
      for (const auto& line : dirs->lines)
        if (common::equals_ignoring_case(line.key, list) && !read_number(line.fields[0], destination))
          return r_.fail(line.number, "bad directory id");
    }
    if (destination != dirid_system && destination != dirid_drivers)
      return r_.fail(at, "[" + list + "] needs a destination of 11 or 12");
    for (const auto& line : files->lines) {
      if (!line.key.empty() || line.fields.size() != 1 || !is_file_name(line.fields[0]))
        return r_.fail(line.number, "a file list line is one file name");
      bool listed = false;
      // Each file must appear in [SourceDisksFiles], ignoring case, and each check compares it
      // against every source name.
      for (const auto& source : package.source_files) listed |= common::equals_ignoring_case(source, line.fields[0]);
      if (!listed) return r_.fail(line.number, line.fields[0] + " is not in [SourceDisksFiles]");
      install.files.push_back({line.fields[0], destination});
    }
    return true;
  }

  bool add_reg(std::size_t at, const std::string& list, inf_install& install) {
    const inf_section* values = r_.section(list);
    if (values == nullptr) return r_.fail(at, "no registry section [" + list + "]");
    for (const auto& line : values->lines) {
      if (!line.key.empty() || line.fields.size() != 5) return r_.fail(line.number, "a registry line is root,key,name,flags,value");
      inf_registry_value v;
      v.root = line.fields[0];
      // The root is compared case-sensitively, unlike section and directive names.
      if (v.root != "HKLM" && v.root != "HKR") return r_.fail(line.number, "root HKLM or HKR");
      v.key = line.fields[1];
      v.name = line.fields[2];
      std::uint32_t flags = 0;
      // An empty flags field means 0, which is a string value; 0x10001 means a DWORD parsed from
      // the value field; any other flags fail.
      if (!line.fields[3].empty() && !read_number(line.fields[3], flags)) return r_.fail(line.number, "bad flags");
      if (flags == 0x10001) {
        v.dword = true;
        if (!read_number(line.fields[4], v.number)) return r_.fail(line.number, "bad number");
      } else if (flags == 0) {
        v.text = line.fields[4];
      } else {
        return r_.fail(line.number, "flags 0 or 0x10001");
      }
      install.registry.push_back(std::move(v));
    }
    return true;
  }

  bool service_section(std::size_t at, const std::string& name, inf_service& service) {
    const inf_section* section = r_.section(name);
    if (section == nullptr) return r_.fail(at, "no service section [" + name + "]");
    bool type = false, start = false;
    for (const auto& line : section->lines) {
      // fields[0] exists on every line because fields_of always finishes at least one field.
      const std::string& value = line.fields[0];
      if (common::equals_ignoring_case(line.key, "ServiceType")) {
        type = read_number(value, service.type);
      } else if (common::equals_ignoring_case(line.key, "StartType")) {
        start = read_number(value, service.start);
      } else if (common::equals_ignoring_case(line.key, "ServiceBinary")) {
        // "%12%\file" or "%11%\file"
        if (value.size() < 6 || value[0] != '%' || value[3] != '%' || value[4] != '\\') return false;
        // The size check guarantees that indexes 1 to 4 and at least one name character exist. The
        // two characters between the percent signs are read as a decimal id, and the name starts
        // at index 5. %11% and %12% arrive here intact because substitute passes them through.
        if (!read_number(value.substr(1, 2), service.binary_directory)) return false;
        service.binary = value.substr(5);
        if (!is_file_name(service.binary)) return false;
      } else if (!common::equals_ignoring_case(line.key, "DisplayName") &&
                 !common::equals_ignoring_case(line.key, "ErrorControl")) {
        // DisplayName and ErrorControl are accepted but never read; any other key fails the
        // section.
        return false;
      }
    }
    // ServiceType and StartType must each parse, and a failed parse on a later line clears an
    // earlier success; a ServiceBinary is also required.
    return type && start && !service.binary.empty();
  }

  reader& r_;
};

}  // namespace

const inf_install* inf_package::install(std::string_view section) const {
  for (const auto& i : installs)
    if (common::equals_ignoring_case(i.section, section)) return &i;
  return nullptr;
}

// The first model in file order with a matching id wins.
const inf_model* inf_package::model_for(std::string_view hardware_id) const {
  for (const auto& m : models)
    for (const auto& id : m.hardware_ids)
      if (common::equals_ignoring_case(id, hardware_id)) return &m;
  return nullptr;
}

std::optional<inf_package> read_inf(std::string_view text, std::string& error) {
  if (text.size() > max_inf_bytes) {
    error = "the file is too long";
    return std::nullopt;
  }
  reader r;
  inf_package package;
  if (!r.split(text) || !r.parse_lines() || !package_builder(r).build(package)) {
    // Each step stops at its first failure, so package_builder never runs on partly parsed lines.
    error = r.error.empty() ? "not an INF file" : r.error;
    return std::nullopt;
  }
  return package;
}

}  // namespace platform::setup
