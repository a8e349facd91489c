/*
 * Hands the command line to serverMain and returns its exit status.
 */
#include "VevuvezWebServer/Program/ServerMain.hpp"

int main(int argc, char** argv) { return vevuvez::web::serverMain(argc, argv); }
