#include "cinder/DataSource.h"

#include <fstream>
#include <sstream>

namespace cinder {

std::string DataSource::readAll() const {
    std::ifstream in(mPath, std::ios::binary);
    if (!in) throw StreamExc("cannot open " + mPath.string());
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) throw StreamExc("cannot read " + mPath.string());
    return contents.str();
}

}  // namespace cinder
