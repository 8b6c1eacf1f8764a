#pragma once
// The program's entry: parses the command line and runs GUI mode or an offline child.
int qMain(int argc, char** argv);
