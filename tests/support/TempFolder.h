#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace nm::test {

// A fresh folder under the temporary directory, removed with its content.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "nm-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as the program folder is given: with its trailing separator.
    std::string Folder() const { return m_path.string() + "/"; }
    const std::filesystem::path& Path() const { return m_path; }
    std::string PathOf(std::string_view name) const { return (m_path / name).string(); }

    // Writes a file into the folder; its path.
    std::string Write(std::string_view name, std::string_view content) const
    {
        std::ofstream out(m_path / name, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return PathOf(name);
    }
    std::string Read(std::string_view name) const
    {
        std::ifstream in(m_path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void MakeFolder(std::string_view name) const { std::filesystem::create_directory(m_path / name); }

private:
    std::filesystem::path m_path;
};

}  // namespace nm::test
