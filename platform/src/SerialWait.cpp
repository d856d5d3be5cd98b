/*
 * Gives the scope's constructor and destructor their definitions, both with empty bodies.
 */
#include "SerialInternal.h"

namespace plat {

DeviceWaitScope::DeviceWaitScope() {}
DeviceWaitScope::~DeviceWaitScope() {}

} // namespace plat
