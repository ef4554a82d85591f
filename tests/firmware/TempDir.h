#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nm::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nm-fw-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const auto file = m_path / name;
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

// n bytes of a pattern that differs from block to block and holds every
// byte value, NUL and the control bytes included.
inline std::string PatternImage(size_t n)
{
    std::string image(n, '\0');
    for (size_t i = 0; i < n; ++i)
        image[i] = static_cast<char>((i * 7 + i / 128) & 0xFF);
    return image;
}

}  // namespace nm::test
