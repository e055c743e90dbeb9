/*
 * Builds the application object and returns its run's status to the system.
 */
#include "shell/AtariSTApp.h"

int main(int argc, char **argv)
{
    zelvor::app::AtariSTApp app(argc, argv);
    return app.run();
}
