// The folders of src/ in ranks: a file includes from its own folder and from
// folders of a lower rank, never from its own rank or above, save the few
// sideways edges named below. Includes are resolved as the compiler finds
// them (src/ is the only include root), so every spelling of a path counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// platform: our layer over the desktop; link and webupdate: the module and
// the server; terminal, firmware, config: the pages; app: the main dialog.
const std::map<std::string, int> kRanks = {
    {"platform", 0}, {"link", 1}, {"webupdate", 1}, {"terminal", 2}, {"firmware", 2}, {"config", 2}, {"app", 3},
};

struct SidewaysEdge {
    const char* from;
    const char* to;
    const char* why;
};

const std::vector<SidewaysEdge> kSidewaysEdges = {
    {"config", "firmware", "the Configuration page runs the Scan dialog to pick a remote module"},
};

struct Include {
    std::string file;     // the including file, relative to the root
    std::string spelled;  // as written, e.g. <app/CAboutDlg.h>
    std::string target;   // the file it names, relative to the root
};

// The first folder of a path relative to the root; "" for a file at the root.
std::string FolderOf(const std::string& relative)
{
    const fs::path path(relative);
    return std::next(path.begin()) == path.end() ? std::string() : path.begin()->string();
}

// The file of the tree an include names, relative to the root, as the
// compiler finds it: "x" beside the including file first, then "x" and <x>
// against the root. Empty for Qt and system headers.
std::string Resolve(const fs::path& root, const fs::path& includer, char opener, const std::string& name)
{
    std::vector<fs::path> candidates;
    if (opener == '"')
        candidates.push_back(includer.parent_path() / name);
    candidates.push_back(root / name);
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error))
            continue;
        const fs::path relative = fs::weakly_canonical(candidate).lexically_relative(fs::weakly_canonical(root));
        if (!relative.empty() && *relative.begin() != "..")
            return relative.generic_string();
    }
    return {};
}

// Every include of a file of the tree that names another file of the tree.
std::vector<Include> ReadIncludes(const fs::path& root)
{
    const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> includes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, directive))
                continue;
            const std::string target = Resolve(root, entry.path(), match[1].str()[0], match[2]);
            if (!target.empty())
                includes.push_back({entry.path().lexically_relative(root).generic_string(),
                                    match[1].str() + match[2].str() + (match[1] == "<" ? ">" : "\""), target});
        }
    }
    std::sort(includes.begin(), includes.end(),
              [](const Include& a, const Include& b) { return a.file + a.spelled < b.file + b.spelled; });
    return includes;
}

std::vector<std::string> Folders(const fs::path& root)
{
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory())
            folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool IsNamedSideways(const std::string& from, const std::string& to)
{
    return std::any_of(kSidewaysEdges.begin(), kSidewaysEdges.end(),
                       [&](const SidewaysEdge& edge) { return from == edge.from && to == edge.to; });
}

// What breaks the ranks, one line each. A file at the root (the program's
// entry) may include anything and is included by nothing.
std::vector<std::string> RankViolations(const fs::path& root)
{
    std::vector<std::string> violations;
    for (const std::string& folder : Folders(root))
        if (!kRanks.count(folder))
            violations.push_back(folder + " has no rank");
    for (const Include& include : ReadIncludes(root)) {
        const std::string from = FolderOf(include.file);
        const std::string to = FolderOf(include.target);
        if (from.empty() || from == to || !kRanks.count(from))
            continue;
        if (!to.empty() && kRanks.count(to) && kRanks.at(to) < kRanks.at(from))
            continue;
        if (IsNamedSideways(from, to))
            continue;
        violations.push_back(include.file + ": " + include.spelled + " reaches " + (to.empty() ? "the root" : to));
    }
    return violations;
}

// A cycle of folders as "a -> b -> a (the file of the last edge)", or empty.
std::string FindCycle(const fs::path& root)
{
    std::map<std::string, std::vector<Include>> graph;
    for (const Include& include : ReadIncludes(root))
        if (FolderOf(include.file) != FolderOf(include.target))
            graph[FolderOf(include.file)].push_back(include);
    enum class Mark { New, Open, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
        marks[folder] = Mark::Open;
        path.push_back(folder);
        for (const Include& edge : graph[folder]) {
            const std::string to = FolderOf(edge.target);
            if (marks[to] == Mark::Open) {
                for (auto from = std::find(path.begin(), path.end(), to); from != path.end(); ++from)
                    cycle += *from + " -> ";
                cycle += to + " (" + edge.file + ")";
                return true;
            }
            if (marks[to] == Mark::New && visit(to))
                return true;
        }
        marks[folder] = Mark::Done;
        path.pop_back();
        return false;
    };
    for (const std::string& folder : Folders(root))
        if (marks[folder] == Mark::New && visit(folder))
            break;
    return cycle;
}

// Files outside app/ that name a class app/ defines, in code or in a string:
// a forward declaration or a lookup by class name reaches the main dialog
// without including it.
std::vector<std::string> NamesOfAppClasses(const fs::path& root)
{
    const std::regex definition(R"(^\s*class\s+(\w+)\s*(final\s*)?[:{])");
    std::set<std::string> classes;
    if (fs::is_directory(root / "app"))
        for (const auto& entry : fs::recursive_directory_iterator(root / "app")) {
            std::ifstream in(entry.path());
            std::string line;
            std::smatch match;
            while (std::getline(in, line))
                if (std::regex_search(line, match, definition))
                    classes.insert(match[1]);
        }
    std::vector<std::string> found;
    for (const std::string& folder : Folders(root)) {
        if (folder == "app")
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path());
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            for (const std::string& name : classes)
                if (std::regex_search(text, std::regex("\\b" + name + "\\b")))
                    found.push_back(entry.path().lexically_relative(root).generic_string() + " names " + name);
        }
    }
    return found;
}

const fs::path kSrc = NM_SOURCE_DIR;

TEST(IncludeGraph, EveryIncludeGoesDownOrAlongANamedEdge)
{
    ASSERT_FALSE(ReadIncludes(kSrc).empty()) << "the includes of src/ are read";
    EXPECT_EQ(RankViolations(kSrc), std::vector<std::string>{});
}

TEST(IncludeGraph, EveryNamedSidewaysEdgeIsStillTaken)
{
    const std::vector<Include> includes = ReadIncludes(kSrc);
    for (const SidewaysEdge& edge : kSidewaysEdges)
        EXPECT_TRUE(std::any_of(includes.begin(), includes.end(),
                                [&](const Include& include) {
                                    return FolderOf(include.file) == edge.from && FolderOf(include.target) == edge.to;
                                }))
            << edge.from << " -> " << edge.to << " is no longer needed: drop it from the list";
}

TEST(IncludeGraph, NoFolderDependsOnItselfThroughOthers)
{
    EXPECT_EQ(FindCycle(kSrc), "");
}

TEST(IncludeGraph, NothingOutsideAppNamesItsClasses)
{
    EXPECT_EQ(NamesOfAppClasses(kSrc), std::vector<std::string>{});
}

// The checks themselves, on a made-up tree with a file in every ranked
// folder and an entry at the root that includes app (allowed in every case).
class MadeUpTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [folder, rank] : kRanks)
            Add(folder + "/" + folder + ".h", "#pragma once\n");
        Add("main.cpp", "#include \"app/app.h\"\n");
    }
    void Add(const std::string& file, const std::string& text) const
    {
        fs::create_directories((tree.Path() / file).parent_path());
        std::ofstream(tree.Path() / file) << text;
    }
    const fs::path& Root() const { return tree.Path(); }

    nm::test::TempFolder tree;
};

struct RankCase {
    const char* name;
    const char* file;
    const char* text;
    std::vector<std::string> violations;
};

class IncludeRanks : public MadeUpTree, public ::testing::WithParamInterface<RankCase> {};

TEST_P(IncludeRanks, AreCheckedOnEveryIncludeForm)
{
    EXPECT_EQ(RankViolations(Root()), std::vector<std::string>{}) << "the tree without the case";
    Add(GetParam().file, GetParam().text);
    EXPECT_EQ(RankViolations(Root()), GetParam().violations);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, IncludeRanks,
    ::testing::Values(
        RankCase{"QuotedFromTheRoot", "link/X.cpp", "#include \"app/app.h\"\n",
                 {"link/X.cpp: \"app/app.h\" reaches app"}},
        RankCase{"Angled", "link/X.cpp", "#include <app/app.h>\n", {"link/X.cpp: <app/app.h> reaches app"}},
        RankCase{"RelativeUp", "link/X.cpp", "#include \"../app/app.h\"\n",
                 {"link/X.cpp: \"../app/app.h\" reaches app"}},
        RankCase{"RelativeDetour", "platform/X.cpp", "#include \"../platform/../terminal/terminal.h\"\n",
                 {"platform/X.cpp: \"../platform/../terminal/terminal.h\" reaches terminal"}},
        RankCase{"FromANestedFolder", "webupdate/deep/X.h", "  #  include   \"../../config/config.h\"\n",
                 {"webupdate/deep/X.h: \"../../config/config.h\" reaches config"}},
        RankCase{"TheRootFromAFolder", "app/X.cpp", "#include \"../main.cpp\"\n",
                 {"app/X.cpp: \"../main.cpp\" reaches the root"}},
        RankCase{"SameRankPage", "terminal/X.cpp", "#include \"config/config.h\"\n",
                 {"terminal/X.cpp: \"config/config.h\" reaches config"}},
        RankCase{"SameRankBelow", "link/X.cpp", "#include <webupdate/webupdate.h>\n",
                 {"link/X.cpp: <webupdate/webupdate.h> reaches webupdate"}},
        RankCase{"NamedSidewaysEdge", "config/X.cpp", "#include \"firmware/firmware.h\"\n", {}},
        RankCase{"SidewaysEdgeTheOtherWay", "firmware/X.cpp", "#include \"../config/config.h\"\n",
                 {"firmware/X.cpp: \"../config/config.h\" reaches config"}},
        RankCase{"Downward", "app/X.cpp", "#include <platform/platform.h>\n#include \"../link/link.h\"\n", {}},
        RankCase{"SameFolderBare", "webupdate/X.cpp", "#include \"webupdate.h\"\n#include \"./webupdate.h\"\n", {}},
        RankCase{"SameFolderNested", "app/deep/X.cpp", "#include \"../app.h\"\n", {}},
        RankCase{"SystemAndQtHeaders", "platform/X.cpp",
                 "#include <vector>\n#include <QWidget>\n#include \"curl/curl.h\"\n#include <sys/stat.h>\n", {}},
        RankCase{"NotAnInclude", "platform/X.cpp", "// #include \"app/app.h\"\n#define INCLUDE \"app/app.h\"\n", {}},
        RankCase{"FolderWithoutARank", "extra/X.h", "#pragma once\n", {"extra has no rank"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MadeUpTree, FindsACycleThroughEveryIncludeForm)
{
    Add("link/L.cpp", "#include <platform/platform.h>\n");
    Add("platform/P.cpp", "#include \"../webupdate/webupdate.h\"\n");
    EXPECT_EQ(FindCycle(Root()), "") << "a chain is no cycle";
    Add("webupdate/W.cpp", "#include \"link/link.h\"\n");
    EXPECT_EQ(FindCycle(Root()), "link -> platform -> webupdate -> link (webupdate/W.cpp)");
}

TEST_F(MadeUpTree, FindsTheClassesOfAppNamedElsewhere)
{
    Add("app/Main.h", "class CMain final : public QDialog {\n};\nclass QLabel;\n");
    Add("app/Tabs.h", "class CTabs : public QWidget {\n};\n");
    Add("config/Page.cpp", "// the main dialog's tab, by its class\nauto* tab = findChild<QWidget*>(\"CTabs\");\n");
    Add("firmware/Page.h", "class CMain;\nclass QLabel;\nclass CMainTabs;\n");
    EXPECT_EQ(NamesOfAppClasses(Root()),
              (std::vector<std::string>{"config/Page.cpp names CTabs", "firmware/Page.h names CMain"}));
}

}  // namespace
