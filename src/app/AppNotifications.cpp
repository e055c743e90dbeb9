/*
 * One shared notification object is built at first use and handed out by reference.
 */
#include "AppNotifications.h"

namespace zelvor::app {

AppNotifications &AppNotifications::instance()
{
    static AppNotifications notifications;
    return notifications;
}

} // namespace zelvor::app
