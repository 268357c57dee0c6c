# The soak in short: 20,000 passes with keys arriving throughout, memory sampled 20 times,
# inside this test's X server (scripts/soak runs the long one, 500,000 passes, on its own).
BUILD=${1:?build folder}
exec "$(dirname "$0")/../../scripts/soak" --in-display --build "$BUILD" --passes 20000 --samples 20
