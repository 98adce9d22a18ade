# make run    install what is missing, build, start the terminal on the simulated board with
#             its LAN and the hub simulator (STACK=tdma, the default; scpc; boot)
# make check  install what is missing, build every flavour, run every test

BUILD := build
BOARD := $(BUILD)/board
JOBS  := $(shell nproc)
STACK ?= tdma

.PHONY: all run check deps build board clean

all: build

deps:
	@tools/install-deps

build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja
	@cmake --build $(BUILD) -j $(JOBS)

board:
	@tools/run-board --clean $(BOARD)
	@tools/lay-board $(BOARD)

run: build board
	@if [ -x $(BUILD)/control/sorvik ]; then \
	  ENC=$(ENC) exec tools/run-board $(BUILD) $(BOARD) $(STACK); \
	else \
	  echo "the simulated board is laid out in $(BOARD); the program is not built yet"; \
	fi

check: deps
	@tools/check

clean:
	rm -rf $(BUILD)
