// The folders of src/ as a graph of their includes: the windows below the
// main dialog never reach up to it, and no two folders depend on each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct Include {
    std::string file;    // relative to src/
    std::string folder;  // the folder it names
};

// folder -> the includes of its files that name another folder of src/.
std::map<std::string, std::vector<Include>> ReadGraph(const fs::path& src)
{
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(src))
        if (entry.is_directory())
            folders.insert(entry.path().filename().string());
    const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/)");
    std::map<std::string, std::vector<Include>> graph;
    for (const std::string& folder : folders) {
        graph[folder];
        for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch match;
            while (std::getline(in, line))
                if (std::regex_search(line, match, include) && match[1] != folder && folders.count(match[1]))
                    graph[folder].push_back({fs::relative(entry.path(), src).string(), match[1]});
        }
    }
    return graph;
}

// A cycle as "a -> b -> a", or empty.
std::string FindCycle(const std::map<std::string, std::vector<Include>>& graph)
{
    enum class Mark { New, Open, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
        marks[folder] = Mark::Open;
        path.push_back(folder);
        for (const Include& edge : graph.at(folder)) {
            if (marks[edge.folder] == Mark::Open) {
                auto from = std::find(path.begin(), path.end(), edge.folder);
                for (; from != path.end(); ++from)
                    cycle += *from + " -> ";
                cycle += edge.folder + " (" + edge.file + ")";
                return true;
            }
            if (marks[edge.folder] == Mark::New && visit(edge.folder))
                return true;
        }
        marks[folder] = Mark::Done;
        path.pop_back();
        return false;
    };
    for (const auto& [folder, edges] : graph)
        if (marks[folder] == Mark::New && visit(folder))
            break;
    return cycle;
}

const fs::path kSrc = NM_SOURCE_DIR;

TEST(IncludeGraph, PagesAndWorkersDoNotIncludeTheMainDialogsFolder)
{
    const auto graph = ReadGraph(kSrc);
    for (const char* folder : {"config", "firmware", "terminal", "link", "platform", "webupdate"}) {
        if (!graph.count(folder))
            continue;
        for (const Include& edge : graph.at(folder))
            EXPECT_NE(edge.folder, "app") << edge.file;
    }
}

TEST(IncludeGraph, NoFolderDependsOnItselfThroughOthers)
{
    EXPECT_EQ(FindCycle(ReadGraph(kSrc)), "");
}

TEST(IncludeGraph, TheFirmwareWindowsDoNotIncludeTheConfigurationPage)
{
    // The Configuration page will run the firmware folder's Scan dialog.
    const auto graph = ReadGraph(kSrc);
    for (const Include& edge : graph.at("firmware"))
        EXPECT_NE(edge.folder, "config") << edge.file;
}

TEST(IncludeGraph, NothingReachesForTheMainWindow)
{
    for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(text.find("MainWindow"), std::string::npos) << entry.path().string();
    }
}

// The check itself: a cycle and an upward include are found in a made-up tree.
TEST(IncludeGraph, FindsACycleInAMadeUpTree)
{
    const nm::test::TempFolder tree;
    const fs::path& root = tree.Path();
    for (const char* folder : {"a", "b", "c"})
        fs::create_directories(root / folder);
    std::ofstream(root / "a" / "A.h") << "#include \"b/B.h\"\n";
    std::ofstream(root / "b" / "B.cpp") << "#include <vector>\n  #include \"c/C.h\"\n";
    std::ofstream(root / "c" / "C.h") << "#pragma once\n#include \"c/D.h\"\n";
    EXPECT_EQ(FindCycle(ReadGraph(root)), "");
    std::ofstream(root / "c" / "C.h", std::ios::app) << "#include \"a/A.h\"\n";
    EXPECT_EQ(FindCycle(ReadGraph(root)), "a -> b -> c -> a (c/C.h)");
}

}  // namespace
