// Resource lookup: through the current application's folder, next to the program, never the working directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "cinder/DataSource.h"
#include "cinder/app/AppScreenSaver.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using cinder::StreamExc;
using cinder::app::App;
using cinder::app::AppScreenSaver;
using cinder::app::ResourceLoadExc;
using morvane::testing::TempDir;


// Restores the working directory however the test ends.
class WorkingDirectory {
public:
    // Saves the current directory before switching, so the destructor can put it back even when an
    // assertion ends the test early.
    explicit WorkingDirectory(const fs::path& path) : mSaved(fs::current_path()) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(mSaved); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path mSaved;
};

// A current application whose resources live in a folder of the test's choosing.
class FolderApp : public AppScreenSaver {
public:
    // The tests rely on the application being current only while this object lives: lookups inside
    // its scope see its folder, and those after it fall back to the program's folder.
    explicit FolderApp(fs::path folder) : mFolder(std::move(folder)) {
        executeLaunch(this, nullptr, "FolderApp");
    }
    // Lookup asks the current application for this folder instead of the program's own resources
    // folder.
    fs::path getResourceDirectory() const override { return mFolder; }

private:
    fs::path mFolder;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, not an
// error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path kBuildResources = fs::path(MORVANE_BINARY_DIR) / "resources";

// With no current application the program's resources folder is searched, and the exception
// reports that folder; getResourcePath gives an empty path where loadResource throws.
TEST(Resources, AMissingNameThrowsWithTheExactMessageAndWhereItLooked) {
    ASSERT_EQ(App::get(), nullptr);
    try {
        App::loadResource("no-such-shader.vert");
        FAIL() << "expected ResourceLoadExc";
    } catch (const ResourceLoadExc& e) {
        EXPECT_STREQ(e.what(), "Failed to load resource: no-such-shader.vert");
        EXPECT_EQ(e.getSearchedDirectory(), cinder::app::programResourceDirectory());
    }
    EXPECT_TRUE(App::getResourcePath("no-such-shader.vert").empty());
}

TEST(Resources, FoundNextToTheProgramWhateverTheWorkingDirectory) {
    // Decoys where a lookup through the working directory would find them.
    TempDir elsewhere;
    elsewhere.write("cube.vert", "decoy");
    elsewhere.write("resources/cube.vert", "decoy");
    WorkingDirectory cwd(elsewhere.path());

    ASSERT_EQ(App::get(), nullptr);
    EXPECT_TRUE(fs::equivalent(cinder::app::programResourceDirectory(), kBuildResources));
    const cinder::DataSourceRef source = App::loadResource("cube.vert");
    EXPECT_TRUE(fs::equivalent(source->getFilePath(), kBuildResources / "cube.vert"));
    // The build folder's copy must match the source tree's copy byte for byte.
    EXPECT_EQ(source->readAll(), readFile(fs::path(MORVANE_SOURCE_DIR) / "resources" / "cube.vert"));
}

TEST(Resources, LookupAsksTheCurrentApplicationForItsFolder) {
    TempDir folder;
    folder.write("only-here.txt", "hello");
    // Before the application exists, a file present only in its folder is not found.
    EXPECT_THROW(App::loadResource("only-here.txt"), ResourceLoadExc);
    {
        FolderApp app(folder.path());
        const cinder::DataSourceRef source = App::loadResource("only-here.txt");
        EXPECT_EQ(source->getFilePath(), folder.path() / "only-here.txt");
        EXPECT_EQ(source->readAll(), "hello");
        try {
            // cube.vert exists in the program's folder, yet with an application current only the
            // application's folder is searched.
            App::loadResource("cube.vert");
            FAIL() << "the program's own resources are not the application's";
        } catch (const ResourceLoadExc& e) {
            EXPECT_EQ(e.getSearchedDirectory(), folder.path());
        }
    }
    EXPECT_THROW(App::loadResource("only-here.txt"), ResourceLoadExc);
}

TEST(Resources, AFileThatCannotBeReadThrowsStreamExcWhenReadNotWhenLookedUp) {
    TempDir folder;
    FolderApp app(folder.path());
    // Root may open any file, so use files that fail for everyone: one whose reads fail after
    // it opened, and one that is gone by the time it is read.
    fs::create_symlink("/proc/self/mem", folder.path() / "read-error.txt");
    const fs::path vanishing = folder.write("vanishing.txt", "soon gone");

    cinder::DataSourceRef failing, vanished;
    // Lookup only resolves the path; open and read failures surface later, from readAll, as
    // StreamExc.
    ASSERT_NO_THROW(failing = App::loadResource("read-error.txt"));
    ASSERT_NO_THROW(vanished = App::loadResource("vanishing.txt"));
    fs::remove(vanishing);
    EXPECT_THROW(failing->readAll(), StreamExc);
    EXPECT_THROW(vanished->readAll(), StreamExc);
}

TEST(Resources, EmptyFileReadsAsEmptyText) {
    TempDir folder;
    FolderApp app(folder.path());
    folder.write("empty.txt", "");
    EXPECT_EQ(App::loadResource("empty.txt")->readAll(), "");
}

TEST(Resources, NamesDoNotEscapeTheResourcesFolder) {
    TempDir root;
    const fs::path secret = root.write("secret.txt", "outside");
    root.write("res/inner/deep.txt", "inside");
    fs::create_directories(root.path() / "res" / "folder");

    FolderApp app(root.path() / "res");
    EXPECT_EQ(App::loadResource("inner/deep.txt")->readAll(), "inside");
    // Each name is refused: parent steps (even "inner/../deep.txt", which would land inside), an
    // absolute path, the empty name, "." and folders.
    const std::string names[] = {"../secret.txt", "inner/../../secret.txt", "inner/../deep.txt", secret.string(),
                                 "", ".", "folder", "inner"};
    for (const std::string& name : names) {
        EXPECT_TRUE(App::getResourcePath(name).empty()) << "'" << name << "'";
        EXPECT_THROW(App::loadResource(name), ResourceLoadExc) << "'" << name << "'";
    }
}

TEST(Resources, TheProgramsFolderDoesNotReachOutEither) {
    ASSERT_EQ(App::get(), nullptr);
    // The target exists, so the throw comes from the refusal of ".." and not from a missing file.
    ASSERT_TRUE(fs::exists(kBuildResources / ".." / "resources" / "cube.vert"));
    EXPECT_THROW(App::loadResource("../resources/cube.vert"), ResourceLoadExc);
}

}  // namespace
