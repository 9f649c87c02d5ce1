// Stands in for the helper executable in tests: waits until it is told to
// quit (or for at most two minutes, so a forgotten stub never lingers).
#include <csignal>
#include <unistd.h>

int main()
{
    signal(SIGTERM, SIG_DFL);
    alarm(120);
    for (;;) pause();
}
