#include <dirent.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "attach/attach_run_dir.h"
#include "attach/unix_socket.h"

namespace attach {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool CheckOwnDirectory(const std::string& path, std::string* problem) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    *problem = "the run directory " + path + " cannot be used: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *problem = "the run directory " + path + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *problem = "the run directory " + path + " belongs to another user";
    return false;
  }
  if (st.st_mode & S_IWOTH) {
    *problem = "the run directory " + path + " is writable by others";
    return false;
  }
  return true;
}

// Sort key of a socket name: node sockets first, each kind by number.
std::tuple<int, long, std::string> SocketOrder(const std::string& name) {
  for (auto [prefix, kind] : {std::pair{"node", 0}, std::pair{"pid", 1}}) {
    std::string_view p = prefix;
    std::string_view n = name;
    if (n.substr(0, p.size()) == p && n.size() > p.size() + 5) {
      std::string_view digits = n.substr(p.size(), n.size() - p.size() - 5);
      if (AllDigits(digits)) return {kind, std::atol(std::string(digits).c_str()), name};
    }
  }
  return {2, 0, name};
}

}  // namespace

std::string RunDirectoryPath() {
  std::string configured = Environment("GANVIX_RUN_DIR");
  if (!configured.empty()) return configured;
  std::string runtime = Environment("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/ganvix";
  std::string temporary = Environment("TMPDIR");
  if (temporary.empty()) temporary = "/tmp";
  return temporary + "/ganvix-" + std::to_string(geteuid());
}

std::optional<gid_t> AttachGroup(std::string* problem) {
  std::string name = Environment("GANVIX_ATTACH_GROUP");
  if (name.empty()) return std::nullopt;
  if (AllDigits(name)) return static_cast<gid_t>(std::atol(name.c_str()));
  group* entry = getgrnam(name.c_str());
  if (entry == nullptr) {
    *problem = "GANVIX_ATTACH_GROUP names no group: " + name;
    return std::nullopt;
  }
  return entry->gr_gid;
}

std::string AttachGroupNeeds() {
  return " (the door's user must be a member of the attach group, or root gives the run "
         "directory that group and mode 2770 beforehand)";
}

std::string PrepareRunDirectory(std::optional<gid_t> group, std::string* problem) {
  std::string path = RunDirectoryPath();
  mode_t wanted = group ? 0770 : 0700;
  if (mkdir(path.c_str(), wanted) != 0 && errno != EEXIST) {
    *problem = "the run directory " + path + " cannot be created: " + std::strerror(errno);
    return "";
  }
  if (!CheckOwnDirectory(path, problem)) return "";
  // Our own directory: the attach group must be able to reach the sockets,
  // nobody else. Giving it the group needs the door's user to be a member,
  // unless it has the group already (root prepared it).
  if (group && chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0) {
    *problem = "the run directory " + path +
               " cannot be given to the attach group: " + std::strerror(errno) + AttachGroupNeeds();
    return "";
  }
  // A set-group-ID bit that root set stays: through it the sockets get the
  // directory's group.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    mode_t keep = group ? (st.st_mode & S_ISGID) : 0;
    if ((st.st_mode & 07777) != (wanted | keep)) chmod(path.c_str(), wanted | keep);
  }
  return path;
}

bool RunDirectoryUsable(const std::string& path, std::string* problem) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *problem = "the run directory " + path + " cannot be used: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *problem = "the run directory " + path + " is not a directory";
    return false;
  }
  if (st.st_mode & S_IWOTH) {
    *problem = "the run directory " + path + " is writable by others";
    return false;
  }
  return true;
}

std::string NodeSocketName(int node) { return "node" + std::to_string(node) + ".sock"; }
std::string PidSocketName(int pid) { return "pid" + std::to_string(pid) + ".sock"; }

std::string SocketPathForTarget(const std::string& runDirectory, const std::string& target) {
  if (target.find('/') != std::string::npos) return target;
  if (AllDigits(target)) return runDirectory + "/" + NodeSocketName(std::atoi(target.c_str()));
  if (target.size() > 3 && target.substr(0, 3) == "pid" && AllDigits(target.substr(3))) {
    return runDirectory + "/" + PidSocketName(std::atoi(target.c_str() + 3));
  }
  return "";
}

std::vector<std::string> ListSockets(const std::string& runDirectory, std::string* problem) {
  std::vector<std::string> names;
  DIR* dir = opendir(runDirectory.c_str());
  if (dir == nullptr) {
    if (problem != nullptr) *problem = std::strerror(errno);
    return names;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return SocketOrder(a) < SocketOrder(b);
  });
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(runDirectory + "/" + name);
  return paths;
}

SocketState ProbeSocket(const std::string& path) {
  attach::UnixConnect started = attach::StartUnixConnect(path);
  if (started.fd >= 0) {
    close(started.fd);
    return SocketState::kListening;
  }
  return started.error == ECONNREFUSED ? SocketState::kAbandoned : SocketState::kUnknown;
}

bool RemoveAbandonedSocket(const std::string& path, std::string* problem) {
  // Moved aside first and asked again there: a door's socket that took the
  // name meanwhile answers (a door links its socket in place only once it
  // listens) and goes back; one that still refuses is removed. The file's
  // identity would not tell: a new socket may get the inode number of the
  // old one.
  std::string aside = path + ".abandoned-" + std::to_string(getpid());
  if (rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return true;  // someone else removed it
    *problem = std::strerror(errno);
    return false;
  }
  if (ProbeSocket(aside) == SocketState::kAbandoned) {
    unlink(aside.c_str());
    return true;
  }
  // A door's new socket: back to its name, unless yet another took it.
  if (link(aside.c_str(), path.c_str()) != 0) {
    *problem = "the name was taken again meanwhile";
  } else {
    *problem = "a door listens there again";
  }
  unlink(aside.c_str());
  return false;
}

std::vector<std::string> RunDirectoriesToSearch() {
  std::vector<std::string> found{RunDirectoryPath()};
  if (!Environment("GANVIX_RUN_DIR").empty() || geteuid() != 0) return found;
  // The same directory by another spelling (a TMPDIR of /tmp/) is one.
  auto same = [](const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  };
  auto add = [&](const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return;
    for (const std::string& known : found) {
      if (same(known, path)) return;
    }
    found.push_back(path);
  };
  // Each entry of parent whose name is a uid (or ganvix-<uid>), in order.
  auto each = [](std::string parent, std::string_view prefix, auto&& take) {
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    std::vector<std::pair<long, std::string>> entries;
    if (DIR* dir = opendir(parent.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix) continue;
        std::string_view uid = name.substr(prefix.size());
        if (AllDigits(uid)) entries.emplace_back(std::atol(std::string(uid).c_str()), name);
      }
      closedir(dir);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) take(parent + "/" + entry.second);
  };
  std::string runtime = Environment("XDG_RUNTIME_DIR");
  std::string runtimeParent = "/run/user";
  if (!runtime.empty()) {
    while (runtime.size() > 1 && runtime.back() == '/') runtime.pop_back();
    std::size_t slash = runtime.rfind('/');
    if (slash != std::string::npos && slash > 0) runtimeParent = runtime.substr(0, slash);
  }
  each(runtimeParent, "", [&](const std::string& path) { add(path + "/ganvix"); });
  std::string temporary = Environment("TMPDIR");
  for (const std::string& parent : {temporary, std::string("/tmp")}) {
    if (!parent.empty()) each(parent, "ganvix-", add);
  }
  return found;
}

bool PeerAllowed(uid_t peerUid, gid_t peerGid, std::span<const gid_t> peerGroups, uid_t self,
                 std::optional<gid_t> group) {
  if (peerUid == self || peerUid == 0) return true;
  if (!group) return false;
  if (peerGid == *group) return true;
  return std::find(peerGroups.begin(), peerGroups.end(), *group) != peerGroups.end();
}

}  // namespace attach
