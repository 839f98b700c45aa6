/*
 * Builds a probe file name from serial, variant and backup flag; backups gain a leading dot and
 * "-bak".
 */
#include "PrmFileReader/ProbePrmFileNames.h"

namespace prmfile {

std::string ProbePrmFileName(int serial, bool isNexil, bool backup) {
    std::string name = backup ? "." : "";
    name.append(std::to_string(serial)).append(isNexil ? "-Nexil" : "-Kelvane");
    name.append(backup ? "-bak.prm" : ".prm");
    return name;
}

}  // namespace prmfile
