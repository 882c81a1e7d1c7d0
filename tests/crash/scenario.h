// The three transactions the sweep interrupts, each as packages built once into a catalogue
// repository, a before-state prepared in a fresh system root, and the pzum command run on it:
//   install  A (files, a configuration file, a link, a file that replaces an unowned one)
//            and its dependency B go in;
//   upgrade  A 1.0 becomes A 2.0: files changed, removed and added, a configuration file the
//            user changed left alone with the new version beside it (replacing an older
//            one), an unchanged one replaced;
//   remove   A and B, which only A needed, go out;
//   remove-purge  the same with --purge: A's edited configuration file and the new version
//            beside it go too;
//   undo     the upgrade of A 1.0 to 2.0 undone: A 1.0 back from its kept package file.
//   remove-setid  remove, A with a set-ID file, whose backup is a copy.
// Every package has scripts that leave a marker inside the root.
#ifndef ZUM_TESTS_CRASH_SCENARIO_H
#define ZUM_TESTS_CRASH_SCENARIO_H

#include <string>
#include <vector>

#include "crash/pzum_run.h"
#include "crash/system_root.h"

namespace crash {

// A package the command handles, and every system path a version of it puts down.
struct package_role {
    std::string name;
    std::vector<std::string> paths;
};

struct scenario {
    std::string name;
    std::vector<std::string> command;   // pzum's arguments
    std::vector<package_role> packages; // in the order the command handles them
    root_layout layout;
    std::vector<std::vector<std::string>> setup; // pzum commands that make the before-state
    std::vector<std::pair<std::string, std::string>> files_before; // written before setup
    std::vector<std::pair<std::string, std::string>> files_after_setup;
    // Files the uninterrupted command must leave, with their contents.
    std::vector<std::pair<std::string, std::string>> files_after;
    std::vector<std::string> gone_after; // and paths it must have taken away
};

struct signer_files {
    std::string key_pem;
    std::string cert_pem;
};

// The names of the scenarios, in sweep order.
const std::vector<std::string> &scenario_names();

// Builds the packages of scenario name (files: data files of A) under dir and describes it.
scenario make_scenario(const std::string &name, int files, const std::string &dir,
                       const signer_files &signer, const toolset &tools);

// Makes the before-state of s in a fresh root at root; work receives pzum's output.
void prepare_root(const scenario &s, const std::string &root, const std::string &work,
                  const toolset &tools);

} // namespace crash

#endif
