#include "app/form1.h"

namespace app {

void TForm1::wireDirectDelivery() {}

}  // namespace app
