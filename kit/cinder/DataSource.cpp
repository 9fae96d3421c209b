#include "cinder/DataSource.h"

#include <fstream>

namespace cinder {

std::string DataSource::readAll() const {
    std::ifstream in(mPath, std::ios::binary);
    if (!in) throw StreamExc("cannot open " + mPath.string());
    // Read through istream::read: it turns a failing read (a directory, an I/O error) into
    // badbit, where copying the stream buffer would hand back an empty text instead.
    std::string contents;
    char block[4096];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        contents.append(block, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw StreamExc("cannot read " + mPath.string());
    return contents;
}

}  // namespace cinder
