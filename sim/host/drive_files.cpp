// The computer's file tools on an image of the board's disk; see
// drive_files.h. A mirror first extracts every file of the volume into a
// scratch folder (128 KiB at most), compares that tree with the folder, and
// then runs one mtools command per file or folder that differs.
#include "sim/host/drive_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string path;  // relative, '/'-separated, no trailing '/'
    bool directory = false;
};

// FAT compares names without regard to (ASCII) case.
std::string folded(const std::string &path) {
    std::string out = path;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

bool is_under(const std::string &path, const std::string &folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Files and folders under `root`, parents before children. Symbolic links to
// files count as the files; links to folders, sockets and the like are left
// out, and so are hidden names (and all under them) when `skip_hidden`.
std::vector<Entry> list_tree(const fs::path &root, bool skip_hidden) {
    std::vector<Entry> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        bool hidden = it->path().filename().string()[0] == '.';
        bool linked_folder = it->is_symlink(ignored) && it->is_directory(ignored);
        if ((skip_hidden && hidden) || linked_folder) {
            it.disable_recursion_pending();
            continue;
        }
        bool directory = it->is_directory(ignored);
        if (directory || it->is_regular_file(ignored)) {
            out.push_back({fs::relative(it->path(), root, ignored).generic_string(), directory});
        }
    }
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.path < b.path; });
    return out;
}

// A name the drive can hold: no character FAT refuses, and no trailing dot or
// space (FAT drops them, so the name would come back different).
bool fat_name(const std::string &path) {
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part.size() > 255 || part.back() == '.' || part.back() == ' ') {
            return false;
        }
        for (unsigned char c : part) {
            if (c < 0x20 || strchr("\"*:<>?\\|", c)) {
                return false;
            }
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

// A drive path for mtools commands that match patterns (mdel, mrd, mdeltree).
std::string pattern_argument(const std::string &path) {
    std::string out = "::/";
    for (char c : path) {
        if (c == '[' || c == ']') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

bool same_content(const fs::path &a, const fs::path &b) {
    std::error_code error;
    if (fs::file_size(a, error) != fs::file_size(b, error) || error) {
        return false;
    }
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

std::string manifest_name(const Entry &e) { return e.directory ? e.path + "/" : e.path; }

Entry manifest_entry(const std::string &name) {
    bool directory = !name.empty() && name.back() == '/';
    return {directory ? name.substr(0, name.size() - 1) : name, directory};
}

class Mirror {
public:
    Mirror(const std::string &target, const std::string &folder) : target_(target), folder_(folder) {}

    MirrorResult run(const Manifest &previous) {
        char scratch_template[] = "/tmp/korvane-drive-files-XXXXXX";
        if (!mkdtemp(scratch_template)) {
            result_.problems.push_back("cannot make a scratch folder");
            result_.manifest = previous;
            return result_;
        }
        scratch_ = scratch_template;
        if (read_drive()) {
            read_folder();
            remove_conflicts();
            remove_what_the_folder_lost(previous);
            add_what_differs();
            keep_names(previous);
        } else {
            result_.manifest = previous;
        }
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
        return result_;
    }

private:
    bool read_drive() {
        int status = run_mtools({"mcopy", "-s", "-n", "-i", target_, "::*", scratch_.string() + "/"});
        for (const Entry &e : list_tree(scratch_, false)) {
            drive_[folded(e.path)] = e;
        }
        // mcopy fails on a drive with nothing on it ("::*" matches nothing).
        if (status != 0 && !drive_.empty()) {
            result_.problems.push_back("cannot read the files on the drive");
            return false;
        }
        return true;
    }

    void read_folder() {
        for (const Entry &e : list_tree(folder_, true)) {
            if (fat_name(e.path)) {
                wanted_[folded(e.path)] = e;
            } else {
                std::string parent = fs::path(e.path).parent_path().generic_string();
                if (parent.empty() || fat_name(parent)) {  // once, for the outermost such name
                    result_.problems.push_back(e.path + ": not a name the drive can hold; left out");
                }
            }
        }
    }

    const Entry *on_drive(const std::string &key) const {
        auto it = drive_.find(key);
        return it == drive_.end() || gone_.count(key) ? nullptr : &it->second;
    }

    bool tool(const std::vector<std::string> &args, const std::string &what) {
        if (run_mtools(args) != 0) {
            result_.problems.push_back("cannot " + what);
            return false;
        }
        ++result_.changes;
        return true;
    }

    // A name the folder has as a file and the drive as a folder (or the other
    // way round): the folder's kind wins.
    void remove_conflicts() {
        for (const auto &[key, want] : wanted_) {
            const Entry *have = on_drive(key);
            if (!have || have->directory == want.directory) {
                continue;
            }
            bool directory = have->directory;
            if (!tool({directory ? "mdeltree" : "mdel", "-i", target_, pattern_argument(have->path)},
                      "remove " + have->path + " from the drive")) {
                continue;
            }
            gone_.insert(key);
            for (const auto &[other, entry] : drive_) {
                if (directory && is_under(other, key)) {
                    gone_.insert(other);
                }
            }
        }
    }

    // Files first, then folders from the deepest up, and a folder only once
    // nothing is left in it (the board may have put files there).
    void remove_what_the_folder_lost(const Manifest &previous) {
        std::vector<Entry> folders;
        for (const std::string &name : previous) {
            Entry lost = manifest_entry(name);
            std::string key = folded(lost.path);
            const Entry *have = on_drive(key);
            if (wanted_.count(key) || !have || have->directory != lost.directory) {
                continue;
            }
            if (lost.directory) {
                folders.push_back(*have);
            } else if (tool({"mdel", "-i", target_, pattern_argument(have->path)},
                            "remove " + have->path + " from the drive")) {
                gone_.insert(key);
            }
        }
        std::sort(folders.begin(), folders.end(), [](const Entry &a, const Entry &b) { return a.path > b.path; });
        for (const Entry &folder : folders) {
            std::string key = folded(folder.path);
            bool empty = true;
            for (const auto &[other, entry] : drive_) {
                empty = empty && !(is_under(other, key) && !gone_.count(other));
            }
            if (empty && tool({"mrd", "-i", target_, pattern_argument(folder.path)},
                              "remove the folder " + folder.path + " from the drive")) {
                gone_.insert(key);
            }
        }
    }

    void add_what_differs() {
        for (const auto &[key, want] : wanted_) {
            // A name whose case alone changed keeps the drive's case: mtools
            // renames only to names that differ without regard to case.
            const Entry *have = on_drive(key);
            std::string destination = "::/" + (have ? have->path : want.path);
            bool done = true;
            if (want.directory) {
                if (!have) {
                    done = tool({"mmd", "-i", target_, destination}, "make the folder " + want.path + " on the drive");
                }
            } else if (!have || !same_content(folder_ / want.path, scratch_ / have->path)) {
                std::string local = fs::absolute(folder_ / want.path).string();
                done = tool({"mcopy", "-o", "-D", "o", "-m", "-i", target_, local, destination},
                            "copy " + want.path + " onto the drive (is it full?)");
            }
            if (done) {
                placed_.insert(key);
            }
        }
    }

    // The folder's names that are on the drive now, and the earlier ones that
    // could not be removed (tried again next time).
    void keep_names(const Manifest &previous) {
        for (const auto &[key, want] : wanted_) {
            if (placed_.count(key)) {
                result_.manifest.push_back(manifest_name(want));
            }
        }
        for (const std::string &name : previous) {
            std::string key = folded(manifest_entry(name).path);
            if (!wanted_.count(key) && on_drive(key)) {
                result_.manifest.push_back(name);
            }
        }
        std::sort(result_.manifest.begin(), result_.manifest.end());
    }

    std::string target_;
    fs::path folder_;
    fs::path scratch_;
    std::map<std::string, Entry> drive_;   // by folded path
    std::map<std::string, Entry> wanted_;  // the folder's, by folded path
    std::set<std::string> gone_;           // drive entries this mirror removed
    std::set<std::string> placed_;         // folder entries now on the drive
    MirrorResult result_;
};

}  // namespace

int run_mtools(const std::vector<std::string> &args) {
    pid_t child = fork();
    if (child == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);  // never a question to answer
            dup2(null, 1);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string volume_target(const std::string &image, unsigned offset) {
    return image + "@@" + std::to_string(offset);
}

Manifest load_manifest(const std::string &path) {
    Manifest manifest;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            manifest.push_back(line);
        }
    }
    return manifest;
}

bool save_manifest(const std::string &path, const Manifest &manifest) {
    std::ofstream out(path, std::ios::trunc);
    for (const std::string &name : manifest) {
        out << name << '\n';
    }
    return bool(out);
}

MirrorResult mirror_folder(const std::string &target, const std::string &folder, const Manifest &previous) {
    return Mirror(target, folder).run(previous);
}

std::string folder_signature(const std::string &folder) {
    std::string out;
    for (const Entry &e : list_tree(folder, true)) {
        std::error_code error;
        fs::path path = fs::path(folder) / e.path;
        if (e.directory) {
            out += e.path + "/\n";  // its own time moves with hidden files too
            continue;
        }
        auto stamp = fs::last_write_time(path, error).time_since_epoch().count();
        out += e.path + " " + std::to_string(fs::file_size(path, error)) + " " + std::to_string(stamp) + "\n";
    }
    return out;
}

}  // namespace sim
