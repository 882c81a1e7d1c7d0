// What the install, update and removal transactions share: the stage area of a package,
// staging its file, the lists of its forks, building its registration, the file index, and
// the index of who owns which installed path.
#ifndef ZUM_ENGINE_TXN_INTERNAL_H
#define ZUM_ENGINE_TXN_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::txn {

// The stage of one package, over the handle's stage area (real paths).
struct stage_paths {
    std::string file;    // stagearea/PUNAME.zuk
    std::string stage;   // stagearea/PUNAME
    std::string new_dir; // STAGE/new, the unpacked package
    std::string old_dir; // STAGE/old, the backup base
};
stage_paths stage_of(zum_handle *h, const zuk_info *zui);

// The installed directory / name and the file index / name of a package (real paths).
std::string package_dir(zum_handle *h, std::string_view name);
std::string file_index(zum_handle *h, std::string_view name);

// Messages of one transaction's staging: the function named in errors, and the verbose
// texts for the main package and for dependencies ("getting %s.zuk", "retrieving %s.zuk").
struct stage_texts {
    const char *fn;
    const char *get_main;
    const char *get_dep;
};

// Stages the package file of zui at its stage file: from the backend through conn (source
// 'R', kept when already staged with the right size and SHA-1) or copied from its absolute
// URI (source 'L'). 0 or -1, with the messages of the request.
int stage_package(zum_handle *h, const zuk_info *zui, char source, void *conn, int verbose,
                  const char *get_text, const char *fn);
// Stages the main package and then every dependency item with a record whose status is
// not 'I', in array order, each dependency traced at DEBUG. 0, or -1 at the first failure.
int stage_request(zum_handle *h, const zut *item, void *conn, int verbose,
                  const stage_texts &texts);

// The fork lists of an unpacked package (each NULL when the fork has no files).
struct fork_lists {
    zu::unique_arr data, info, init, conf, dump;
};
// zum_chk_all_files into lists.
int check_forks(const std::string &new_dir, fork_lists &lists);
// Whether list (may be NULL) holds entry exactly.
bool has_entry(char *const *list, std::string_view entry);

// The signed description (NEW/info/desc.txt) of the package unpacked in new_dir from
// stage_file, when the header of stage_file and the record planned (may be NULL) name the
// same package: name, variant, version, architecture and dependencies. NULL after an ERROR
// (beginning with fn) that says what disagrees. What is installed is described by it.
zu::unique_zui signed_record(const char *fn, const std::string &stage_file,
                             const std::string &new_dir, const zuk_info *planned);
// Whether every record of packages (what a request will install or update, as planned) and
// the header of its staged file name the package of the info/desc.txt in that file's signed
// payload, the same fields compared as above; the description is read from the payload
// without unpacking it. false after the ERRORs (beginning with fn) that say which package
// differs and that the request is refused. A request of one package is left to signed_record.
bool request_agrees(zum_handle *h, const char *fn, const std::vector<const zuk_info *> &packages);

// Which part of a registration failed.
enum class reg_fail {
    none,
    info,
    data_hash,
    init_files,
    init_hash,
    conf_files,
    conf_hash,
    dump_files,
    dump_hash
};
// Fills pkgdir (created with its hash folder, 0755) from the unpacked package new_dir: the
// info files at pkgdir level (0755), hash/data.txt when there is a data list, then init
// files (0755) and hash/init.txt, conf files (own modes) and hash/conf.txt, dump files
// (own modes) and hash/dump.txt, each only when the fork has files. Stops at the first
// failure and tells which it was.
reg_fail register_forks(const std::string &new_dir, const std::string &pkgdir,
                        const fork_lists &lists);

// Writes an installation record (LDIF) at path: ezukInstallTime, ezukInstallType,
// ezukInstallHead when head is not NULL, one ezukUpdateTime per entry of updates (ended by
// 0; may be NULL), and one more for append_update when it is not 0. false on failure.
bool write_inst(const std::string &path, std::int64_t install_time, char type, const char *head,
                const std::int64_t *updates, std::int64_t append_update);
// Writes list (may be empty, not NULL) at path, one path per line. false on failure.
bool write_file_index(const std::string &path, char *const *list);

// Appends path as one line of old_dir/index.txt, the list of backups a rollback restores,
// for a backup made outside zum_zuf_copy. A short write is cut off again, so the index never
// holds a partial path. 0 or errno.
int record_backup(const std::string &old_dir, std::string_view path);

// What a copy step creates: the data files to write (data, may be NULL) where nothing is
// on the system yet or a symbolic link, and the configuration files (conf, may be NULL)
// that are missing.
std::vector<std::string> paths_to_create(char *const *data, char *const *conf);
// The symbolic links that the link list of the package unpacked in new_dir (when its info
// list names /link.txt) will create where nothing is on the system yet, and those it will
// replace, with their targets now (system paths).
struct link_plan {
    std::vector<std::string> created;
    std::vector<std::pair<std::string, std::string>> replaced;
};
link_plan plan_links(const std::string &new_dir, char *const *info);
// Puts each replaced link back where it is missing or leads elsewhere.
void restore_links(const std::vector<std::pair<std::string, std::string>> &links);
// Removes each of paths (system paths; not directories) that is there.
void remove_created(const std::vector<std::string> &paths);

// What a copy step creates besides its data files (configuration files where none were,
// links where nothing was) and the links it replaces: what a rollback must also undo.
struct beside_data {
    std::vector<std::string> created;
    std::vector<std::pair<std::string, std::string>> relinked;
};
beside_data plan_beside_data(const std::string &new_dir, const fork_lists &lists);
void undo_beside_data(const beside_data &b);

// For the life of a scope, "who owns this installed path?" is answered from an index of
// every file index, read once (on the first question) instead of once per question. The
// transactions tell it what they register and remove. Outside a scope, owner_of asks the
// inventory (zum_file_owner). Scopes do not nest: an inner one does nothing.
class owner_scope {
  public:
    explicit owner_scope(zum_handle *h);
    ~owner_scope();
    owner_scope(const owner_scope &) = delete;
    owner_scope &operator=(const owner_scope &) = delete;

  private:
    bool active_ = false;
};
// The package whose file index lists path, as zum_file_owner answers it; "" for none.
std::string owner_of(zum_handle *h, const char *path);
// Tells the open index (if any) that name's file index is now list (NULL: gone).
void owner_update(std::string_view name, char *const *list);

} // namespace zu::txn

#endif
