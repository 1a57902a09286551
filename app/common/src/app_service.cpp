#include "app_common/app_service.hpp"

namespace kx::app {

QString AppService::version() const { return QStringLiteral(KX_APP_VERSION); }

}  // namespace kx::app
