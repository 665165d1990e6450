#include "app/form1.h"

namespace app {

void TForm1::wireMail() {}

}  // namespace app
