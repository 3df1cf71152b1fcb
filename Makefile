# Korvel: `make play` to play at the console, `make test` to run every test,
# `make install` to install under PREFIX, `make deb` to build a Debian package.
# Both builds use at most two jobs: the machines here have two cores.

JOBS ?= 2
# fairymax and python3: the opponent and the referee of the short match
# that `make test` plays (tools/match.py).
# clang with its runtime libraries (libFuzzer, the sanitizers): the fuzz
# targets that `make fuzz` and `make test` run.
PACKAGES := g++ cmake make libgtest-dev fairymax python3 clang libclang-rt-dev
# The engines that strength matches measure against (make opponents); the
# tests need only fairymax, which PACKAGES brings.
OPPONENTS := fairymax phalanx gnuchess hoichess glaurung toga2 ethereal-chess stockfish polyglot

.PHONY: play book test deps opponents build build-asan build-tsan test-threads build-fuzz fuzz bench clean install uninstall deb deb-deps

# `make play` starts Korvel in build/play, next to the opening book
# openings.kvb that is built there from book/openings.pgn, thinking
# SEARCHTIME milliseconds a move with the strong engine (ENGINE= plays the
# original search instead). Further options: PLAYARGS, e.g.
# make play SEARCHTIME=10000 PLAYARGS=nobook; LEVEL=1200 plays at that
# point of the strong engine's Elo scale. Korvel ends every run with
# status 1, which is no failure here.
SEARCHTIME ?= 3000
BOOKPLIES ?= 16
ENGINE ?= strong
PLAYARGS ?=
LEVEL ?=

play: book
	@cd build/play && ../korvel searchtime $(SEARCHTIME) $(ENGINE) $(if $(LEVEL),elo $(LEVEL)) $(PLAYARGS); \
	    status=$$?; [ $$status -eq 1 ] || exit $$status

# The opening book, made by this build's own makebook and buildpgn; the
# build stops, naming the game, at a line that cannot be played to its end.
book: build
	@$(MAKE) -s --no-print-directory build/play/openings.kvb

build/play/openings.kvb: book/openings.pgn book/build_book.sh build/korvel
	book/build_book.sh build/korvel book/openings.pgn $@ $(BOOKPLIES)

# `make install` puts Korvel, its opening book and its manual page under
# PREFIX, each path with DESTDIR in front (for staging a package):
#   PREFIX/bin/korvel  PREFIX/share/korvel/openings.kvb  PREFIX/share/man/man6/korvel.6
# The program installed is built knowing PREFIX: started where there is no
# openings.kvb, it reads the installed book. `make uninstall` removes the
# three files (with the same PREFIX and DESTDIR).
PREFIX ?= /usr/local
DESTDIR ?=
INSTALLED_BOOK_DIR = $(DESTDIR)$(PREFIX)/share/korvel

install: book
	cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build build -j$(JOBS) --target korvel_installed
	install -d $(DESTDIR)$(PREFIX)/bin $(INSTALLED_BOOK_DIR) $(DESTDIR)$(PREFIX)/share/man/man6
	install -m 755 build/korvel_installed $(DESTDIR)$(PREFIX)/bin/korvel
	install -m 644 build/play/openings.kvb $(INSTALLED_BOOK_DIR)/openings.kvb
	sed 's|@BOOKDIR@|$(PREFIX)/share/korvel|g' doc/korvel.6 > $(DESTDIR)$(PREFIX)/share/man/man6/korvel.6
	chmod 644 $(DESTDIR)$(PREFIX)/share/man/man6/korvel.6
	@echo
	@echo "For GNOME Chess, add this entry to /etc/gnome-chess/engines.conf:"
	@echo
	@sed 's|@BINDIR@|$(PREFIX)/bin|g' doc/engines.conf.in

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/korvel $(INSTALLED_BOOK_DIR)/openings.kvb $(DESTDIR)$(PREFIX)/share/man/man6/korvel.6
	@if [ -d $(INSTALLED_BOOK_DIR) ]; then rmdir $(INSTALLED_BOOK_DIR) 2>/dev/null || true; fi

# `make deb` builds the Debian binary package korvel_VERSION_ARCH.deb here,
# from its own build (build-deb: optimised, with Debian's hardening flags, for
# any machine of the architecture: KORVEL_PORTABLE) and packaging/ (the
# control file, copyright, changelog, xboard's plugin files and logo):
#   /usr/games/korvel  /usr/share/games/korvel/openings.kvb
#   /usr/share/man/man6/korvel.6.gz  /usr/share/games/plugins/{xboard,logos}/
#   /usr/share/doc/korvel/ (copyright, changelog, GNOME Chess's engines.conf entry)
# DEB_PORTABLE=OFF builds for this machine's instructions instead (popcnt,
# the net's AVX paths): faster, for this machine and its like only.
# VERSION is the program's own (1.7) and the last commit's date and hash,
# 1.7+git20261218.c8e5a17; DEB_VERSION=... sets another. The package of an
# earlier `make deb` here is removed first.
DEB_PACKAGES := dpkg-dev
DEB_BOOK_DIR := /usr/share/games/korvel
DEB_VERSION ?=
DEB_PORTABLE ?= ON
# Debian's compiler flags, every hardening feature on.
DEB_FLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags

deb: deps deb-deps
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	      -DKORVEL_BOOK_DIR=$(DEB_BOOK_DIR) -DKORVEL_PORTABLE=$(DEB_PORTABLE) \
	      -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) --get CPPFLAGS) $$($(DEB_FLAGS) --get CXXFLAGS)" \
	      -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) --get LDFLAGS)"
	cmake --build build-deb -j$(JOBS) --target korvel korvel_installed
	book/build_book.sh build-deb/korvel book/openings.pgn build-deb/openings.kvb $(BOOKPLIES)
	rm -f korvel_*.deb
	packaging/build_deb.sh build-deb . $(DEB_VERSION)

# As root, install dpkg-dev for `make deb` when it is missing (Debian).
deb-deps:
	@if [ "$$(id -u)" = 0 ] && ! command -v dpkg-shlibdeps >/dev/null 2>&1; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $(DEB_PACKAGES); \
	fi

# As root, install whichever build packages are missing (Debian).
deps:
	@if [ "$$(id -u)" = 0 ] && command -v dpkg-query >/dev/null 2>&1; then \
	    missing=""; \
	    for p in $(PACKAGES); do \
	        dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	    done; \
	    if [ -n "$$missing" ]; then \
	        echo "Installing:$$missing"; \
	        apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	    fi; \
	fi

# As root, install the opponent engines for tools/match.py (Debian).
opponents:
	apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $(OPPONENTS)

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j$(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DKORVEL_SANITIZE=ON
	cmake --build build-asan -j$(JOBS)

# The search threads under ThreadSanitizer: only what runs several threads
# is built and run there.
build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DKORVEL_TSAN=ON
	cmake --build build-tsan -j$(JOBS) --target korvel_thread_tests korvel

# The threads' unit tests (a report turns their exit status into a
# failure), then the UCI session, whose engine's reports go to files.
test-threads: build-tsan
	cd build-tsan && ./korvel_thread_tests --gtest_filter='StrongThreads.*:StrongTable.*:SyzygyThreads.*'
	rm -f build-tsan/race-report.*
	TSAN_OPTIONS=log_path=$(CURDIR)/build-tsan/race-report python3 tests/console/uci_session.py build-tsan/korvel
	TSAN_OPTIONS=log_path=$(CURDIR)/build-tsan/race-report python3 tests/console/xboard_analysis.py build-tsan/korvel
	@if ls build-tsan/race-report.* >/dev/null 2>&1; then \
	    cat build-tsan/race-report.*; echo "ThreadSanitizer found a data race"; exit 1; fi

# Coverage-guided fuzzing (tests/fuzz): the targets, built with clang's
# libFuzzer under both sanitizers in build-fuzz, each run FUZZ_SECONDS
# (FUZZ_JOBS at a time) from what earlier runs found. A finding lands in
# build-fuzz/findings and fails the run. FUZZ_TARGETS picks targets:
#   make fuzz FUZZ_SECONDS=600 FUZZ_TARGETS="uci console"
FUZZ_TARGETS ?= fen moves pgn book fentest console xboard uci net polyglot syzygy
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
# What `make test` gives each target, two at a time.
FUZZ_TEST_SECONDS ?= 20

build-fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKORVEL_FUZZ=ON
	cmake --build build-fuzz -j$(JOBS)

fuzz: build-fuzz
	tests/fuzz/run_fuzz.sh -j $(FUZZ_JOBS) build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every test twice: the optimised build, then under AddressSanitizer and
# UndefinedBehaviorSanitizer, where the heavy tests use smaller depths; then
# the search threads under ThreadSanitizer, and a short run of each fuzz
# target when clang++ is there.
test: build
	cd build && ctest --output-on-failure -j$(JOBS)
	$(MAKE) build-asan
	cd build-asan && KORVEL_SANITIZED=1 ctest --output-on-failure -j$(JOBS)
	$(MAKE) test-threads
	@if command -v clang++ >/dev/null 2>&1; then \
	    $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_TEST_SECONDS) FUZZ_JOBS=$(JOBS); \
	else \
	    echo "clang++ is missing: the fuzz targets were not run (make deps installs it as root)"; \
	fi

# Speed figures: make/unmake pairs, then both engines' search benchmarks.
bench: build
	./build/korvel_bench makemove
	./build/korvel bench
	./build/korvel strong bench

clean:
	rm -rf build build-asan build-tsan build-fuzz build-deb
