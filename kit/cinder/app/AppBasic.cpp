/*
 * Never-launched app stubs: quit does nothing, getWindow always throws.
 */
#include "cinder/app/AppBasic.h"

namespace cinder::app {

void AppBasic::quit() {}

Window* AppBasic::getWindow() const { throw ExcInvalidWindow(); }

}  // namespace cinder::app
