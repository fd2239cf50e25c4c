"""Queries the SCPI simulator program through pyvisa's python backend with
the simulator's own resource string and checks the answers."""
import subprocess
import sys

import pyvisa

BLOCK = 100000


def main(program):
    sim = subprocess.Popen([program, "--block", f"CURV?={BLOCK}"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
    try:
        resource = sim.stdout.readline().strip()
        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=5000)
        idn = inst.query("*IDN?")
        assert idn == "QEL Technologies,SIM-1000,SN0001,1.0", idn
        assert inst.query("*OPC?") == "1"
        inst.write("NO:SUCH:HEADER")
        assert inst.query("SYST:ERR?") == '-113,"Undefined header"'
        assert inst.query("SYST:ERR?") == '0,"No error"'
        data = inst.query_binary_values("CURV?", datatype="B", container=bytes)
        assert data == bytes(k % 251 for k in range(BLOCK)), "block differs"
        inst.close()
        rm.close()
        print(f"{resource}: pyvisa reads the simulator correctly")
        return 0
    finally:
        sim.stdin.close()
        sim.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
