#include "app/form1.h"

namespace app {

void TForm1::wireTray() {}

}  // namespace app
