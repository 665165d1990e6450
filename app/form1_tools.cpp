#include "app/form1.h"

namespace app {

void TForm1::wireTools() {}

}  // namespace app
