#pragma once
// Short names for USB ports, for the window's list of tablets. Linux names a port the way a
// person reads it already ("1-1.2": bus 1, port 1, then port 2 of the hub there). Windows names
// it by a location path from the PCI root down ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)"),
// too long for a column; the window shows it in the Linux form, the controller numbered in the
// order of the list ("1-3.2"). --list and --device keep the full location.

#include <string>
#include <vector>

// The short name of each of `ports`, in the same order. Ports in a form not known here stay as
// they are; two ports never get the same short name (both then keep their full name).
[[nodiscard]] std::vector<std::string> ReadablePorts(const std::vector<std::string>& ports);
