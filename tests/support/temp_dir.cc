/*
 * Draws random names under the system's temporary directory until one is newly created. Teardown
 * first restores the owner's rights on the directories inside, then deletes the tree, ignoring
 * errors throughout.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <string>

namespace KestovaLauncher {

namespace fs = std::filesystem;

TempDirTest::TempDirTest() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    dir_ = base / ("kestova-test-" + std::to_string(random()) + std::to_string(random()));
    // False means the directory already exists, so another name is drawn; other errors throw.
    if (fs::create_directory(dir_)) break;
  }
}

TempDirTest::~TempDirTest() {
  std::error_code ignored;
  // A test may have taken permissions away; give them back so removal can descend.
  for (auto it = fs::recursive_directory_iterator(dir_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Links are skipped because changing permissions follows them, possibly out of the test
    // directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(dir_, ignored);
}

fs::path TempDirTest::WriteFile(const fs::path& relative, std::string_view bytes) const {
  const fs::path path = dir_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace KestovaLauncher
