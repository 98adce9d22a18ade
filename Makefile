# make run    install what is missing, build, start the terminal on the simulated board with
#             its LAN and the hub simulator (STACK=tdma, the default; scpc; boot; mobile;
#             MODEL=N a board of model N, sim/models/N; ENC=linkenc the remote's link
#             encryption against hubsim as its master; DELAY=MS the satellite's delay each
#             way, 270 ms unless given, DELAY=0 for none)
# make check  install what is missing, build every flavour, run every test

BUILD := build
BOARD := $(BUILD)/board
JOBS  := $(shell nproc)
STACK ?= tdma
MODEL ?=
ENC ?=
DELAY ?=

# What make run starts: the program, its watchdog, the hub simulator and the LAN's VLAN relay
# (the board's tools are scripts). The test suites are built by make check.
RUN_TARGETS := sorvik sorvik_monitor hubsim sim_vlan_relay

.PHONY: all run check deps configure build programs board clean

all: build

deps:
	@tools/install-deps

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)

board:
	@tools/run-board --clean $(BOARD)
	@tools/lay-board $(BOARD) $(MODEL)

run: programs board
	@if [ -x $(BUILD)/control/sorvik ]; then \
	  MODEL=$(MODEL) ENC=$(ENC) DELAY=$(DELAY) exec tools/run-board $(BUILD) $(BOARD) $(STACK); \
	else \
	  echo "the simulated board is laid out in $(BOARD); the program is not built yet"; \
	fi

check: deps
	@tools/check

clean:
	rm -rf $(BUILD)
