# Every zuk sampler that another R package also fits, against the fastest such
# package on the same data, prior and number of draws: zuk's time, the peer's
# time and their ratio, at n = 2000 (k = 5) and n = 200000 (k = 20), with zuk
# on 1 thread and on its default number of threads (option zuk.threads
# unset). The runs of one setting are interleaved and repeated, and the
# medians are reported, so that load from elsewhere on the machine falls on
# every contender alike. zuk's times include its log marginal likelihood.
#   R_LIBS=<library with zuk> Rscript bench/bench-peers.R
suppressPackageStartupMessages({
  library(zuk)
  library(MCMCpack)
  library(bayesm)
})

# at n = 200000 every contender runs far fewer draws (the same number each),
# and each setting twice (MCMCpoisson alone takes about a minute there)
draws <- list(small = c(n0 = 1000L, m = 20000L), large = c(n0 = 50L, m = 150L))
repsof <- c(small = 3L, large = 2L)

# bayesm's samplers write their settings with cat(): captured, so that they stay
# out of the report; the value is assigned inside, or capture.output would print
# the draws and their formatting would count as the peer's time
quiet <- function(expr) {
  capture.output(v <- expr)
  invisible(v)
}
zukrun <- function(threads, f) function() {
  old <- options(zuk.threads = threads)
  on.exit(options(old))
  f()
}

# One setting: a list of contenders (functions), each run reps times in turn
# with a fresh seed; the median elapsed seconds of each.
timeall <- function(runs, reps) {
  t <- matrix(NA_real_, reps, length(runs), dimnames = list(NULL, names(runs)))
  for (r in seq_len(reps)) for (j in seq_along(runs)) {
    set.seed(r)
    t[r, j] <- system.time(runs[[j]](), gcFirst = TRUE)[["elapsed"]]
  }
  apply(t, 2, median)
}

rows <- list()
report <- function(sampler, n, k, dr, t) {
  peers <- setdiff(names(t), c("zuk1", "zuk"))
  best <- peers[which.min(t[peers])]
  rows[[length(rows) + 1L]] <<- data.frame(
    sampler = sampler, n = n, k = k, draws = sum(dr), peer = best,
    runs = reps, "peer s" = t[[best]], "zuk s (1 thread)" = t[["zuk1"]],
    "ratio (1 thread)" = t[["zuk1"]] / t[[best]], "zuk s (default)" = t[["zuk"]],
    "ratio (default)" = t[["zuk"]] / t[[best]], check.names = FALSE)
}

regdata <- function(n, k, seed) {
  set.seed(seed)
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  list(X = X, eta = drop(X %*% seq(-0.5, 0.5, length.out = k)))
}

for (size in names(draws)) {
  dr <- draws[[size]]; n0 <- dr[["n0"]]; m <- dr[["m"]]; reps <- repsof[[size]]
  n <- if (size == "small") 2000L else 200000L
  k <- if (size == "small") 5L else 20L
  D <- regdata(n, k, 1)
  X <- D$X
  b0 <- rep(0, k); B0 <- diag(100, k); A0 <- solve(B0)

  # Gaussian regression; s2 ~ inverse gamma with mean 1 and sd 1, which is
  # MCMCregress's IG(c0/2, d0/2) and runiregGibbs's nu ssq / chisq(nu)
  y <- D$eta + rnorm(n)
  a <- 3; nu0 <- 2 * a; d0 <- 2 * (a - 1)
  f <- function() .Call("_zuk_gaussreg_", y, X, b0, B0, 1, 1, 0, n0, m, PACKAGE = "zuk")
  report("gaussreg_", n, k, dr, timeall(reps = reps, list(
    zuk1 = zukrun(1, f), zuk = zukrun(NULL, f),
    MCMCregress = function() MCMCregress(y ~ X - 1, burnin = n0, mcmc = m, b0 = b0,
                                         B0 = A0, c0 = nu0, d0 = d0,
                                         marginal.likelihood = "Chib95", verbose = 0),
    runiregGibbs = function() quiet(runiregGibbs(
      Data = list(y = y, X = X), Prior = list(betabar = b0, A = A0, nu = nu0, ssq = d0 / nu0),
      Mcmc = list(R = n0 + m, keep = 1, nprint = 0))))))

  # binary probit
  yb <- as.numeric(D$eta + rnorm(n) > 0)
  Bp <- diag(10, k); Ap <- solve(Bp)
  f <- function() .Call("_zuk_binprobit_", yb, X, b0, Bp, 0, n0, m, PACKAGE = "zuk")
  report("binprobit_", n, k, dr, timeall(reps = reps, list(
    zuk1 = zukrun(1, f), zuk = zukrun(NULL, f),
    MCMCprobit = function() MCMCprobit(yb ~ X - 1, burnin = n0, mcmc = m, b0 = b0,
                                       B0 = Ap, marginal.likelihood = "Chib95", verbose = 0),
    rbprobitGibbs = function() quiet(rbprobitGibbs(
      Data = list(y = yb, X = X), Prior = list(betabar = b0, A = Ap),
      Mcmc = list(R = n0 + m, keep = 1, nprint = 0))))))

  # Poisson regression (MCMCpoisson takes no offset: both run without one)
  yp <- rpois(n, exp(D$eta))
  f <- function() .Call("_zuk_poissreg_", yp, X, rep(0, n), b0, B0, 10, 0, n0, m,
                        PACKAGE = "zuk")
  report("poissreg_", n, k, dr, timeall(reps = reps, list(
    zuk1 = zukrun(1, f), zuk = zukrun(NULL, f),
    MCMCpoisson = function() MCMCpoisson(yp ~ X - 1, burnin = n0, mcmc = m, b0 = b0,
                                         B0 = A0, marginal.likelihood = "Laplace",
                                         verbose = 0, seed = 1))))

  # Gaussian SUR, two equations sharing the k coefficients (different
  # regressors); Omega ~ inverse Wishart(nu0, (nu0 - d - 1) Omega0).
  # rsurGibbs fails when given V; its default V = nu I is Omega0 = nu/(nu - d - 1) I
  d <- 2L; p <- c(ceiling(k / 2), k - ceiling(k / 2))
  Xe <- list(X[, seq_len(p[1])], cbind(1, X[, p[1] + seq_len(p[2] - 1)]))
  E <- matrix(rnorm(n * d), n) %*% chol(matrix(c(1, 0.5, 0.5, 1.5), 2))
  ye <- lapply(1:2, function(j) drop(Xe[[j]] %*% rep(0.5, p[j])) + E[, j])
  ys <- c(t(do.call(cbind, ye)))
  Xs <- matrix(0, n * d, k)
  for (j in 1:2) Xs[(seq_len(n) - 1) * d + j, c(0, p[1])[j] + seq_len(p[j])] <- Xe[[j]]
  nus <- d + 3; Om0 <- diag(nus / (nus - d - 1), d)
  f <- function() .Call("_zuk_gausssure1_", ys, n, Xs, k, b0, B0, nus, Om0, 0, n0, m,
                        PACKAGE = "zuk")
  rd <- lapply(1:2, function(j) list(y = ye[[j]], X = Xe[[j]]))
  report("gausssure1_", n, k, dr, timeall(reps = reps, list(
    zuk1 = zukrun(1, f), zuk = zukrun(NULL, f),
    rsurGibbs = function() quiet(rsurGibbs(
      Data = list(regdata = rd),
      Prior = list(betabar = b0, A = A0, nu = nus),
      Mcmc = list(R = n0 + m, keep = 1, nprint = 0))))))

  # Gaussian multivariate regression: the same k regressors in both equations
  # (2k coefficients); rsurGibbs's default V = nu I is Omega0 = nu/(nu - d - 1) I
  Y <- cbind(D$eta, -D$eta) + E
  bB <- rep(0, k * d); BB <- diag(100, k * d)
  OmB <- Om0
  f <- function() .Call("_zuk_gaussBreg_", Y, n, d, X, k, bB, BB, nus, OmB, 0, n0, m,
                        PACKAGE = "zuk")
  rdB <- lapply(1:2, function(j) list(y = Y[, j], X = X))
  report("gaussBreg_", n, k, dr, timeall(reps = reps, list(
    zuk1 = zukrun(1, f), zuk = zukrun(NULL, f),
    rsurGibbs = function() quiet(rsurGibbs(
      Data = list(regdata = rdB), Prior = list(betabar = bB, A = solve(BB), nu = nus),
      Mcmc = list(R = n0 + m, keep = 1, nprint = 0))))))

  # Gaussian change-point regression, two regimes (one break halfway). The
  # peer takes about 4 ms an iteration at n = 500, so both run fewer draws
  # here (zuk needs m > 20 for its standard error); the staying probability
  # has the Beta(a, b) prior, s2 the inverse gamma with mean 1 and sd 1
  dc <- if (size == "small") c(n0 = 500L, m = 2000L) else c(n0 = 5L, m = 25L)
  yc <- D$eta + rep(c(0, 1), c(n %/% 2, n - n %/% 2)) + rnorm(n)
  Bc <- diag(10, k); ab <- c(9, 1)
  f <- function() .Call("_zuk_gaussregchange_", yc, X, 2L, b0, Bc, 1, 1,
                        matrix(c(ab[1], 0, ab[2], 1), 2), 0, dc[["n0"]], dc[["m"]],
                        PACKAGE = "zuk")
  report("gaussregchange_", n, k, dc, timeall(reps = reps, list(
    zuk1 = zukrun(1, f), zuk = zukrun(NULL, f),
    MCMCregressChange = function() MCMCregressChange(
      yc ~ X - 1, m = 1, b0 = b0, B0 = solve(Bc), sigma.mu = 1, sigma.var = 1,
      a = ab[1], b = ab[2], burnin = dc[["n0"]], mcmc = dc[["m"]], verbose = 0,
      marginal.likelihood = "Chib95"))))
  print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
}

cat(sprintf(paste0("zuk against the fastest other package on the same model: median seconds of\n",
                   "'runs' interleaved runs; draws = burn-in + retained (fewer at n = 200000 and\n",
                   "for the change-point model, the same for every contender); ratio = zuk / peer,\n",
                   "the goal is at most 0.5. zuk's change-point sampler prints its stages.\n",
                   "default threads: option zuk.threads and ZUK_NUM_THREADS unset (%d processors)\n"),
            parallel::detectCores()))
print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
