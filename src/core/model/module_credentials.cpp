#include "module_credentials.h"

#include "factory_parameters.h"

namespace kx7l {

tModuleCredentials LoadModuleCredentials(const tSettingsStore& store)
{
    return {store.ReadOr(kCredentialsUserKey, kFactoryUserName),
            store.ReadOr(kCredentialsPasswordKey, kFactoryPassword)};
}

} // namespace kx7l
