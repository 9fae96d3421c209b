#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace cinder {

class StreamExc : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A named file, read only when its contents are asked for.
class DataSource {
public:
    explicit DataSource(std::filesystem::path path) : mPath(std::move(path)) {}

    const std::filesystem::path& getFilePath() const { return mPath; }
    // The whole file; throws StreamExc naming the file when it cannot be read.
    std::string readAll() const;

private:
    std::filesystem::path mPath;
};

using DataSourceRef = std::shared_ptr<DataSource>;

}  // namespace cinder
