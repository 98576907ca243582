# Only recipe lines are bash; $$ is $ there.
NAMES := $(shell echo a,b)
x: y
	echo "$${name,,}"
	@for f in *; do \
	  mapfile -t l < "$$f"; \
	done
	echo "$(NAMES)" "$${name:-x}"
