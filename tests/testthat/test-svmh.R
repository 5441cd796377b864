# The tailored Metropolis-Hastings step and the reduced-run term.

ldmvn_prec <- function(x, mu, P) {
  e <- x - mu
  0.5 * c(determinant(P)$modulus) - length(x) / 2 * log(2 * pi) - 0.5 * sum(e * (P %*% e))
}
ldmvt_prec <- function(x, mu, P, nu) {
  e <- x - mu; d <- length(x)
  lgamma((nu + d) / 2) - lgamma(nu / 2) - d / 2 * log(nu * pi) +
    0.5 * c(determinant(P)$modulus) - (nu + d) / 2 * log(1 + sum(e * (P %*% e)) / nu)
}

mh_setup <- function() {
  theta <- c(-0.5, 2, log(0.3))
  d <- sv_data(60, theta, 81)
  f <- function(th) -zcall("loglikregsv", th, d$ys, d$Mix)
  o <- optim(c(0, 1, -1), f, method = "BFGS", hessian = TRUE)
  V <- solve(o$hessian)
  list(d = d, thetahat = o$par, V = V, Vinv = solve(V), theta0 = c(0, 1.5, -1),
       T0inv = solve(diag(c(1, 0.5, 0.5)) + 0.1))
}

test_that("mhregsv and rstregsv replay in R from the same stream", {
  s <- mh_setup()
  d <- s$d
  lp <- function(th) sv_dense_loglik(th, d$ys, d$Mix) + ldmvn_prec(th, s$theta0, s$T0inv)
  lq <- function(th, nu) ldmvt_prec(th, s$thetahat, s$Vinv, nu)
  U <- chol((s$V + t(s$V)) / 2)
  accs <- integer(0)
  for (i in 1:24) {
    nu <- c(5, 12)[i %% 2 + 1]
    theta <- s$thetahat + c(0.1, -0.3, 0.2) * (i %% 3 - 1)
    ts <- if (i %% 4 == 0) theta else s$thetahat + c(0.05, 0.1, -0.05)
    flag <- i %% 2
    set.seed(100 + i)
    r <- zcall("mhregsv", d$ys, d$Mix, theta, s$theta0, s$T0inv, s$thetahat, s$V, s$Vinv,
               nu, ts, flag)
    after <- runif(1)
    set.seed(100 + i)
    rs <- zcall("rstregsv", d$ys, d$Mix, ts, s$theta0, s$T0inv, s$thetahat, s$V, s$Vinv, nu)
    set.seed(100 + i)
    x <- s$thetahat + c(t(U) %*% rnorm(3)) / sqrt(rchisq(1, nu) / nu)
    acc <- log(runif(1)) <= lp(x) - lp(theta) + lq(theta, nu) - lq(x, nu)
    expect_identical(runif(1), after)
    kept <- if (acc) x else theta
    expect_identical(names(r), c("", "", "", "theta", "accept", if (flag) "aq"))
    expect_true(all(vapply(r[1:3], is.null, TRUE)))
    expect_identical(r$accept, as.integer(acc))
    expect_equal(dim(r$theta), c(3L, 1L))
    expect_equal(c(r$theta), kept, tolerance = 1e-14)
    accs <- c(accs, r$accept)
    if (flag) {
      alpha <- min(1, exp(lp(ts) - lp(kept) + lq(kept, nu) - lq(ts, nu)))
      expect_equal(r$aq, exp(lq(ts, nu)) * alpha, tolerance = 1e-9)
      if (isTRUE(all.equal(kept, ts, tolerance = 0))) expect_equal(r$aq, exp(lq(ts, nu)), tolerance = 1e-12)
    }
    expect_equal(rs, min(1, exp(lp(x) + lq(ts, nu) - lp(ts) - lq(x, nu))), tolerance = 1e-9)
    expect_true(rs >= 0 && rs <= 1)
  }
  expect_true(any(accs == 1L) && any(accs == 0L))
})

test_that("the kept point equal to thetastar gives aq = the proposal density there", {
  s <- mh_setup()
  # a proposal far out in the tail is rejected, so theta = thetastar is kept
  far <- s$thetahat + c(0, 0, 4)
  set.seed(9)
  r <- zcall("mhregsv", s$d$ys, s$d$Mix, s$thetahat, s$theta0, s$T0inv, far, s$V / 100,
             s$Vinv * 100, 5, s$thetahat, 1L)
  expect_identical(r$accept, 0L)
  expect_equal(r$aq, exp(ldmvt_prec(s$thetahat, far, s$Vinv * 100, 5)), tolerance = 1e-10)
})

test_that("a prior precision that is no precision, and bad shapes, give errors", {
  s <- mh_setup()
  msg <- "Theta0inv must be a symmetric positive definite prior precision"
  bad <- list(diag(c(1, 1, -1)), matrix(0, 3, 3), replace(diag(3), 7, 0.5),
              replace(diag(3), 1, NaN))
  for (B in bad) {
    set.seed(1)
    expect_error(zcall("mhregsv", s$d$ys, s$d$Mix, s$thetahat, s$theta0, B, s$thetahat, s$V,
                       s$Vinv, 5, s$thetahat, 1L), msg, fixed = TRUE)
    expect_error(zcall("rstregsv", s$d$ys, s$d$Mix, s$thetahat, s$theta0, B, s$thetahat, s$V,
                       s$Vinv, 5), msg, fixed = TRUE)
  }
  expect_error(zcall("rstregsv", s$d$ys, s$d$Mix, s$thetahat, s$theta0, s$T0inv, s$thetahat,
                     diag(c(1, 1, -1)), s$Vinv, 5), "chol(): decomposition failed", fixed = TRUE)
  expect_error(zcall("mhregsv", s$d$ys, s$d$Mix, s$thetahat[1:2], s$theta0, s$T0inv, s$thetahat,
                     s$V, s$Vinv, 5, s$thetahat, 0L), "Mat::operator(): index out of bounds", fixed = TRUE)
})

# phi = 1 exactly at theta[2] = 40: the Kalman log-likelihood is NaN there
sv_phi1 <- function() {
  set.seed(1)
  n <- 100
  list(ys = log(rnorm(n)^2) + 0.5, Mix = cbind(rep(-1.27, n), rep(4.93, n)),
       th = c(0, 2, log(0.3)), bad = c(0, 40, log(0.3)))
}

test_that("a candidate whose log target is NaN is rejected, with acceptance probability 0", {
  s <- sv_phi1()
  P <- diag(3) * 0.1; V <- diag(3) * 0.1; Vinv <- diag(3) * 10
  set.seed(3)
  expect_identical(zcall("rstregsv", s$ys, s$Mix, s$th, c(0, 0, 0), P, s$bad, V, Vinv, 5), 0)
  # the same candidate in the step: rejected, the current point kept
  set.seed(3)
  r <- zcall("mhregsv", s$ys, s$Mix, s$th, c(0, 0, 0), P, s$bad, V, Vinv, 5, s$th, 1L)
  set.seed(3)
  x <- s$bad + sqrt(0.1) * rnorm(3) / sqrt(rchisq(1, 5) / 5)
  expect_true(is.nan(zcall("loglikregsv", x, s$ys, s$Mix)))
  expect_identical(r$accept, 0L)
  expect_identical(c(r$theta), s$th)
  lq <- function(th) ldmvt_prec(th, s$bad, Vinv, 5)
  expect_equal(r$aq, exp(lq(s$th)), tolerance = 1e-12)
  # a thetastar with a NaN target cannot be moved to: aq = 0
  set.seed(3)
  r <- zcall("mhregsv", s$ys, s$Mix, s$th, c(0, 0, 0), P, s$th, V, Vinv, 5, s$bad, 1L)
  expect_identical(r$aq, 0)
})

test_that("mhregsv and rstregsv: a proposal that is no multivariate t gives errors first", {
  s <- mh_setup()
  vmsg <- "Vinv must be a symmetric positive definite proposal precision"
  numsg <- "nu must be positive and finite"
  finmsg <- function(nm) paste(nm, "must not contain missing, NaN or infinite values")
  cases <- list(
    list(Vinv = diag(c(1, 1, -1)), msg = vmsg),
    list(Vinv = matrix(0, 3, 3), msg = vmsg),
    list(Vinv = replace(diag(3), 7, 0.5), msg = vmsg),
    list(Vinv = replace(diag(3), 5, NA), msg = vmsg),
    list(Vinv = diag(3)[, 1:2], msg = vmsg),
    list(nu = 0, msg = numsg), list(nu = -1, msg = numsg), list(nu = Inf, msg = numsg),
    list(nu = NaN, msg = numsg), list(nu = NA_real_, msg = numsg),
    # a NaN centre, current or evaluation point once stalled the chain silently
    list(thetahat = c(0, NA, 0), msg = finmsg("thetahat")),
    list(thetahat = c(Inf, 0, 0), msg = finmsg("thetahat")),
    list(thetastar = c(0, 0, NaN), msg = finmsg("thetastar")),
    list(thetastar = c(-Inf, 0, 0), msg = finmsg("thetastar")),
    list(theta = c(0, NaN, 0), msg = finmsg("theta"), only = "mhregsv"),
    list(theta = c(0, 0, Inf), msg = finmsg("theta"), only = "mhregsv"))
  base <- list(ystar = s$d$ys, Mix = s$d$Mix, theta = s$thetahat, theta0 = s$theta0,
               Theta0inv = s$T0inv, thetahat = s$thetahat, V = s$V, Vinv = s$Vinv, nu = 5,
               thetastar = s$thetahat, flag = 1L)
  for (cs in cases) {
    a <- modifyList(base, cs[!names(cs) %in% c("msg", "only")])
    # the checks come before any draw: R's stream is untouched
    set.seed(4)
    e1 <- do.call(zcondition, c("mhregsv", unname(a)))
    e2 <- if (is.null(cs$only))
      do.call(zcondition, c("rstregsv", unname(a[c("ystar", "Mix", "thetastar", "theta0",
                                                  "Theta0inv", "thetahat", "V", "Vinv",
                                                  "nu")])))
    after <- runif(1)
    set.seed(4)
    expect_identical(runif(1), after)
    expect_identical(conditionMessage(e1), cs$msg)
    if (is.null(cs$only)) expect_identical(conditionMessage(e2), cs$msg)
  }
  # without the ordinate term mhregsv never reads thetastar
  set.seed(4)
  r <- do.call(zcall, c("mhregsv", unname(modifyList(base, list(thetastar = c(NA, NA, NA),
                                                                flag = 0L)))))
  expect_true(all(is.finite(r$theta)))
})
